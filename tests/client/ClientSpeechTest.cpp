// What a screen reader is told of the chat, with Qt's accessibility bridge
// active for real: run by with_accessibility_bus.sh (a virtual display, a
// session bus and at-spi's bus with a screen reader on).
#include <QAccessible>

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

TEST_F(WithReader, the_lost_connection_is_the_last_word_after_a_burst) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    std::string burst;
    for (int i = 1; i <= 6; ++i) burst += chat::ChatText("Boris:line " + std::to_string(i));
    ASSERT_TRUE(server->Send(burst));
    server->Close();
    ASSERT_TRUE(platform::testing::WaitUntil([] { return Form1->Memo1->Lines()->IndexOf(kConnectionLost) >= 0; }));
    // Past the time the burst's count ("и ещё 3") would be said.
    platform::testing::Pump(std::chrono::duration_cast<std::chrono::milliseconds>(notify::SpokenBurst::kQuiet) + 500ms);

    EXPECT_EQ(said, (std::vector<std::string>{"Boris:line 1", "Boris:line 2", "Boris:line 3",
                                              "Соединение с сервером потеряно"}));
}

}  // namespace
}  // namespace client_test
