// The input box's spelling against the real dictionaries, and the lines of
// the transcript that name the user.
#include <cstdlib>
#include <filesystem>

#include "ClientFixture.h"

namespace client_test {
namespace {

using platform::testing::ContextMenu;
using platform::testing::Highlights;
using platform::testing::MarkedWords;
using platform::testing::WaitUntil;
using Words = std::vector<std::string>;

std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

class ClientSpellingTest : public ClientTest {
protected:
    void SetUp() override {
        ::setenv("DICPATH", "/usr/share/hunspell", 1);
        ClientTest::SetUp();
    }

    // Joins as `name`; the server then lists who is present.
    std::unique_ptr<Peer> JoinAs(const std::string& name, const std::vector<std::string>& present) {
        Listen();
        PressOk({}, name);
        auto server = listener->Accept();
        EXPECT_NE(server, nullptr);
        if (!server) return server;
        EXPECT_EQ(ReceiveAll(*server, 8 + name.size()), chat::Registration(name));
        EXPECT_TRUE(server->Send(chat::UserList(present)));
        EXPECT_TRUE(WaitUntil([&] { return Form1->ListBox1->Items()->Count() == static_cast<int>(present.size()); }));
        return server;
    }
};

TEST_F(ClientSpellingTest, marks_misspelled_words_of_either_language_but_not_names_present_and_skips_on_request) {
    auto server = JoinAs("Tovren", {"Tovren", W("Жорик")});
    ASSERT_NE(server, nullptr);
    platform::testing::Type(*Form1->Memo2, "Жорик, каг дела? hello helo\nTovren как");
    ASSERT_TRUE(WaitUntil([] { return MarkedWords(*Form1->Memo2) == Words{"каг", "helo"}; }, 30s))
        << testing::PrintToString(MarkedWords(*Form1->Memo2));

    const Words menu = ContextMenu(*Form1->Memo2, "каг", "Пропустить");
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu.front(), "как");
    EXPECT_LE(std::find(menu.begin(), menu.end(), "Пропустить") - menu.begin(), 5);
    EXPECT_TRUE(WaitUntil([] { return MarkedWords(*Form1->Memo2) == Words{"helo"}; }));
    // Skipped for the session: a new paragraph with the word stays clean.
    platform::testing::Type(*Form1->Memo2, "\nкаг");
    platform::testing::Pump(200ms);
    EXPECT_EQ(MarkedWords(*Form1->Memo2), Words{"helo"});

    // A correction replaces the word, as typing would.
    ContextMenu(*Form1->Memo2, "helo", "hello");
    EXPECT_TRUE(WaitUntil([] { return MarkedWords(*Form1->Memo2).empty(); }));
    EXPECT_EQ(Form1->Memo2->Lines()->Get(0), W("Жорик, каг дела? hello hello"));
    // The user's own name stays right after another leaves.
    EXPECT_TRUE(server->Send(chat::Leave(W("Жорик"))));
    EXPECT_TRUE(WaitUntil([] { return MarkedWords(*Form1->Memo2) == Words{"Жорик"}; }));
}

TEST_F(ClientSpellingTest, without_dictionaries_nothing_is_marked_and_nothing_said) {
    const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "no-dictionaries";
    std::filesystem::create_directories(empty);
    ::setenv("DICPATH", empty.c_str(), 1);  // before the login, which loads them
    auto server = JoinAs("Tovren", {"Tovren"});
    ASSERT_NE(server, nullptr);
    platform::testing::Type(*Form1->Memo2, "каг helo");
    platform::testing::Pump(500ms);
    EXPECT_TRUE(MarkedWords(*Form1->Memo2).empty());
    EXPECT_TRUE(ContextMenu(*Form1->Memo2, "каг").size() < 2 ||
                ContextMenu(*Form1->Memo2, "каг").front() != "Пропустить");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ClientSpellingTest, highlights_every_line_of_an_entry_that_names_the_user_in_any_case) {
    auto server = JoinAs(W("Саша"), {W("Саша"), W("Петя")});
    ASSERT_NE(server, nullptr);
    // The dictionaries are in once the box marks a word; the word is marked
    // only once the caret has left it.
    platform::testing::Type(*Form1->Memo2, "прривет ");
    ASSERT_TRUE(WaitUntil([] { return !MarkedWords(*Form1->Memo2).empty(); }, 30s));
    platform::testing::Type(*Form1->Memo2, "каг");
    platform::testing::Pump(300ms);
    EXPECT_EQ(MarkedWords(*Form1->Memo2), Words{"прривет"});
    platform::testing::Type(*Form1->Memo2, " ");
    EXPECT_TRUE(WaitUntil([] { return MarkedWords(*Form1->Memo2) == Words{"прривет", "каг"}; }));

    // Alone, and then with lines after it: the empty line where the next
    // entry goes stays plain.
    ASSERT_TRUE(server->Send(chat::ChatText(W("Петя:передай Саше\r\nи ещё строка"))));
    EXPECT_TRUE(WaitUntil([] { return Highlights(*Form1->Memo1) == "0110"; })) << Highlights(*Form1->Memo1);
    for (const char* text : {"Петя:Янтарь", "Саша:Саше от себя", "Петя:с Сашей", "К нам подключился Саша"})
        ASSERT_TRUE(server->Send(chat::ChatText(W(text))));
    ASSERT_TRUE(WaitUntil([] { return Form1->Memo1->Lines()->Count() == 7; }))
        << testing::PrintToString(View());
    // The form's empty first line, the two lines of the first entry, ..., the
    // empty line where the next entry goes.
    EXPECT_TRUE(WaitUntil([] { return Highlights(*Form1->Memo1) == "01100100"; })) << Highlights(*Form1->Memo1);
}

}  // namespace
}  // namespace client_test
