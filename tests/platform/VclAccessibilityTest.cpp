// The toolkit as assistive technology meets it on a real display: what it
// announces, and the items of a list box as they come and go. Run twice by
// with_accessibility_bus.sh: WithoutReader on a desktop with no
// accessibility bus, WithReader once a bus runs (as a screen reader's start
// leaves it), where Qt's bridge is active for real.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/Vcl.h"
#include "protocol/Cp1251.h"
#include "testing/inprocess/Testing.h"

using namespace vcl;

namespace {

class TReaderForm : public TForm {
public:
    explicit TReaderForm(TComponent* owner);
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
    TListBox* ListBox1 = nullptr;
};

const FormData ReaderFormData{
    .name = "Form1",
    .className = "TReaderForm",
    .caption = cp1251::Literal("Клиент"),
    .width = 544,
    .height = 375,
    .controls = {
        {.name = "Memo1", .field = Field<&TReaderForm::Memo1>, .width = 401, .height = 225, .lines = {""},
         .tabOrder = 0, .readOnly = true, .accessibleName = cp1251::Literal("Сообщения")},
        {.name = "Memo2", .field = Field<&TReaderForm::Memo2>, .top = 240, .width = 401, .height = 89,
         .lines = {""}, .tabOrder = 1, .accessibleName = cp1251::Literal("Ваше сообщение")},
        {.name = "ListBox1", .field = Field<&TReaderForm::ListBox1>, .left = 408, .top = 8, .width = 121,
         .height = 225, .tabOrder = 2, .itemHeight = 13, .accessibleName = cp1251::Literal("Пользователи")},
    },
};

TReaderForm::TReaderForm(TComponent* owner) : TForm(owner, ReaderFormData) {}

QWidget* Named(const char* name) {
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible()) return widget;
    return nullptr;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// The names of the accessible children of `object`, of `role` only if given.
std::vector<std::string> ChildNames(QObject* object, QAccessible::Role role = QAccessible::NoRole) {
    std::vector<std::string> names;
    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(object);
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
        if (role == QAccessible::NoRole || parent->child(i)->role() == role)
            names.push_back(Utf8(parent->child(i)->text(QAccessible::Name)));
    return names;
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        Application->Initialize();
        Application->CreateForm(form);
        window = Named("Form1");
        ASSERT_NE(window, nullptr);
        form->Memo2->SetFocus();
    }
    void TearDown() override { Application->DestroyForms(); }

    TReaderForm* form = nullptr;
    QWidget* window = nullptr;
};

using WithoutReader = Reader;

class WithReader : public Reader {
protected:
    void SetUp() override {
        Reader::SetUp();
        // The bridge takes the bus in on the event loop.
        platform::testing::WaitUntil([] { return QAccessible::isActive(); });
        ASSERT_TRUE(QAccessible::isActive()) << "no accessibility bus: run through with_accessibility_bus.sh";
    }
};

TEST_F(WithoutReader, announcements_make_nothing) {
    ASSERT_FALSE(QAccessible::isActive());
    const auto before = window->findChildren<QObject*>().size();
    for (const char* line : {"К нам подключился Boris", "Boris:привет"})
        Application->Announce(cp1251::FromUtf8(line));
    Application->ProcessMessages();
    EXPECT_EQ(window->findChildren<QObject*>().size(), before);
}

// What the bridge would carry to the bus: the objects shown, kept instead.
struct Shown {
    QAccessible::Role role;
    std::string name;
    bool operator==(const Shown&) const = default;
};
std::vector<Shown> shows;
void RecordShows(QAccessibleEvent* event) {
    if (event->type() == QAccessible::ObjectShow)
        shows.push_back({event->accessibleInterface()->role(), Utf8(event->accessibleInterface()->text(QAccessible::Name))});
}

TEST_F(WithReader, each_line_is_a_notification_of_its_own_shown_in_order_and_the_focus_stays) {
    const std::vector<std::string> lines = {"К нам подключился Boris", "Boris:первая", "Boris:вторая"};
    shows.clear();
    QAccessible::installUpdateHandler(RecordShows);
    for (const std::string& line : lines) Application->Announce(cp1251::FromUtf8(line));
    QAccessible::installUpdateHandler(nullptr);

    EXPECT_EQ(ChildNames(window, QAccessible::Notification), lines);
    EXPECT_EQ(shows, (std::vector<Shown>{{QAccessible::Notification, lines[0]},
                                         {QAccessible::Notification, lines[1]},
                                         {QAccessible::Notification, lines[2]}}));
    EXPECT_EQ(window->focusWidget(), Named("Memo2"));
}

TEST_F(WithReader, old_announcements_go_as_new_ones_come) {
    constexpr int kMany = 50;
    for (int i = 1; i <= kMany; ++i) Application->Announce("line " + std::to_string(i));
    std::vector<std::string> kept = ChildNames(window, QAccessible::Notification);
    EXPECT_LT(kept.size(), 20u);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), "line " + std::to_string(kMany));
}

// A reader that browses the list finds the names there are now, whether a
// change came from the main thread or from a worker's.
TEST_F(WithReader, the_list_keeps_its_accessible_items_as_names_come_and_go) {
    QWidget* list = Named("ListBox1");
    TStrings* items = form->ListBox1->Items();
    for (const char* name : {"Anna", "Boris", "Cid"}) items->Add(name);
    EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"Anna", "Boris", "Cid"}));
    items->Delete(items->IndexOf("Boris"));
    EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"Anna", "Cid"}));

    std::thread([&] {
        items->Add(cp1251::Literal("Дора"));
        items->Delete(0);
    }).join();
    platform::testing::Pump(std::chrono::milliseconds(300));
    EXPECT_EQ(ChildNames(list), (std::vector<std::string>{"Cid", "Дора"}));
    items->Clear();
    EXPECT_EQ(ChildNames(list), std::vector<std::string>{});
}

}  // namespace
