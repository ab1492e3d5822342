// What a screen reader is told of the chat, with Qt's accessibility bridge
// active for real: run by with_accessibility_bus.sh (a virtual display, a
// session bus and at-spi's bus with a screen reader on).
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>

#include "ClientFixture.h"

namespace client_test {
namespace {

// What the bridge would carry to the bus: the notifications shown, kept instead.
std::vector<std::string> said;
void RecordSaid(QAccessibleEvent* event) {
    QAccessibleInterface* object = event->accessibleInterface();
    if (event->type() == QAccessible::ObjectShow && object && object->role() == QAccessible::Notification)
        said.push_back(object->text(QAccessible::Name).toStdString());
}

class WithReader : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        platform::testing::WaitUntil([] { return QAccessible::isActive(); });
        ASSERT_TRUE(QAccessible::isActive()) << "no accessibility bus: run through with_accessibility_bus.sh";
        said.clear();
        QAccessible::installUpdateHandler(RecordSaid);
    }
    void TearDown() override {
        QAccessible::installUpdateHandler(nullptr);
        ClientTest::TearDown();
    }
};

// One test: the client's state is the process's (with_accessibility_bus.sh
// runs the cases in one process).
TEST_F(WithReader, hears_the_find_bars_count_and_the_lost_connection_last) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Send(chat::ChatText(cp1251::FromUtf8("Boris:ставим ёлку?"))));
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->Count() > 1; }));
    QLineEdit* box = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("FindText")) box = qobject_cast<QLineEdit*>(widget);
    ASSERT_NE(box, nullptr);
    said.clear();
    box->setText(QStringLiteral("ЕЛК"));
    QMetaObject::invokeMethod(box, "returnPressed");  // Enter: the bar opens and finds
    EXPECT_EQ(said, (std::vector<std::string>{"1 из 1"}));

    said.clear();
    std::string burst;
    for (int i = 1; i <= 6; ++i) burst += chat::ChatText("Boris:line " + std::to_string(i));
    ASSERT_TRUE(server->Send(burst));
    server->Close();
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->IndexOf(kConnectionLost) >= 0; }));
    // Past the time the burst's count ("и ещё 3") would be said.
    platform::testing::Pump(std::chrono::duration_cast<std::chrono::milliseconds>(notify::SpokenBurst::kQuiet) + 500ms);
    // The line found above began the burst: two more are said, four only counted.
    EXPECT_EQ(said, (std::vector<std::string>{"Boris:line 1", "Boris:line 2", "Соединение с сервером потеряно"}));
}

}  // namespace
}  // namespace client_test
