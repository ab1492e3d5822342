// The transcript under a flood: it keeps its newest lines, whole entries only.
#include <thread>

#include "ClientFixture.h"

namespace client_test {
namespace {

// Entry `i` of the flood: one to three lines, so that a cut counted in lines
// alone would fall inside some entry.
std::vector<std::string> Entry(int i) {
    std::vector<std::string> lines;
    for (int k = 0; k <= i % 3; ++k) lines.push_back("e" + std::to_string(i) + "." + std::to_string(k));
    return lines;
}

TEST_F(ClientTest, the_transcript_keeps_its_newest_entries_whole_once_past_its_bound) {
    auto server = Join();
    ASSERT_NE(server, nullptr);
    std::string flood;
    int entries = 0;
    for (int lines = 1; lines <= chat::kKeptLines + 500; ++entries) {  // 1: the form's empty line
        std::string text;
        for (const std::string& line : Entry(entries)) text += (text.empty() ? "" : "\r\n") + line;
        flood += chat::ChatText(text);
        lines += static_cast<int>(Entry(entries).size());
    }
    // From a thread of its own: the client reads on this thread.
    std::thread sender([&] { EXPECT_TRUE(server->Send(flood)); });
    const std::string last = Entry(entries - 1).back();
    const vcl::TStrings* transcript = Form1->Memo1->Lines();
    const bool shown = platform::testing::WaitUntil(
        [&] { return transcript->Count() > 0 && transcript->Get(transcript->Count() - 1) == last; }, 60s);
    sender.join();
    ASSERT_TRUE(shown);

    const std::vector<std::string> kept = LinesOf(transcript);
    EXPECT_LE(kept.size(), static_cast<std::size_t>(chat::kKeptLines));
    EXPECT_GE(kept.size(), static_cast<std::size_t>(chat::kKeptLines * 9 / 10 - 2));
    // The newest entries, each whole, from the one the first line begins.
    ASSERT_TRUE(kept.front().starts_with("e"));
    std::vector<std::string> expected;
    for (int i = std::stoi(kept.front().substr(1)); i < entries; ++i)
        for (const std::string& line : Entry(i)) expected.push_back(line);
    EXPECT_EQ(kept, expected);

    // The screen shows the same lines, no more.
    std::string screen;
    for (const std::string& line : kept) screen += line + "\n";
    EXPECT_TRUE(platform::testing::WaitUntil(
        [&] { return platform::testing::Inspect(*Form1->Memo1).text == screen; }));
}

}  // namespace
}  // namespace client_test
