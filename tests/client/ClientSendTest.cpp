#include "ClientFixture.h"

namespace client_test {
namespace {

void Type(const std::string& text) { Form1->Memo2->Lines()->SetText(text); }

TEST_F(ClientTest, send_sends_the_whole_input_box_and_clears_it) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    struct Step {
        std::optional<std::string> typed;  // none: the box as it is
        std::string sent;                  // "": nothing is sent
    };
    const Step steps[] = {
        {{}, "DATAG Tovren:\r\n"},  // the box's first empty line
        {{}, ""},                   // an empty box sends nothing
        {"hello", "DATAG Tovren:hello"},
        {"a\r\nb", "DATAG Tovren:a\r\nb"},
        {"ends in a break\r\n", "DATAG Tovren:ends in a break\r\n"},
        {cp1251::Literal("Привет"), "DATAG Tovren:" + std::string(cp1251::Literal("Привет"))},
        // A typed tag keeps its look but starts no message: a no-break space follows it.
        {"see DATAG x", "DATAG Tovren:see DATAG\xA0x"},
        {"RGSTR 1 A\r\nDISCN Ann", "DATAG Tovren:RGSTR\xA0" "1 A\r\nDISCN\xA0" "Ann"},
        {"datag x", "DATAG Tovren:datag x"},
    };
    std::string expected;
    for (const Step& step : steps) {
        if (step.typed) Type(*step.typed);
        Form1->Button2->Click();
        EXPECT_EQ(Form1->Memo2->Lines()->GetText(), "");
        expected += step.sent;
    }
    // Nothing in between: the stream is exactly the sends, in order.
    EXPECT_EQ(ReceiveAll(*server, expected.size()), expected);
}

TEST_F(ClientTest, ctrl_enter_sends_and_the_input_box_takes_no_more_than_one_receive_holds) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    // Enter starts a new line; typing goes in before the box's first empty line.
    platform::testing::Type(*Form1->Memo2, "a\nb");
    platform::testing::PressCtrlEnter(*Form1->Memo2);
    const std::string lines = "DATAG Tovren:a\r\nb\r\n";
    EXPECT_EQ(ReceiveAll(*server, lines.size()), lines);

    platform::testing::Type(*Form1->Memo2, std::string(chat::kClientReceiveSize, 'x'));
    platform::testing::PressCtrlEnter(*Form1->Memo2);
    std::string whole = "DATAG Tovren:" + std::string(chat::kClientReceiveSize - 13, 'x');
    EXPECT_EQ(ReceiveAll(*server, whole.size()), whole);
}

TEST_F(ClientTest, closing_in_the_chat_view_sends_the_leave_message_and_closes) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    platform::testing::CloseByWindowManager(*Form1);
    EXPECT_EQ(ReceiveAll(*server, 12), "DISCN Tovren");
    EXPECT_TRUE(server->WaitClosed());
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_EQ(vcl::Application->ExitCode(), 0);
}

TEST_F(ClientTest, closing_in_the_login_view_sends_nothing) {
    Listen();
    Form1->Close();
    EXPECT_TRUE(vcl::Application->Terminated());
    EXPECT_EQ(listener->Accept(300ms), nullptr);
}

}  // namespace
}  // namespace client_test
