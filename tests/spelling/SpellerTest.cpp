/*
 * Checks the Speller against the system's real dictionaries: judging words, ranking corrections,
 * stemming names, and the words it accepts because they are names or were ignored. Loading is
 * reported by callback, so the tests that need dictionaries go through LoadAndWait first. Tests
 * that only ask questions share the suite's Speller, while those that change names or ignored
 * words load their own, so that nothing carries over. The remaining tests cover a Speller with no
 * dictionaries or not yet loaded, and the choice of dictionary folder.
 */
#include "spelling/Speller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "protocol/Cp1251.h"

namespace {

using spelling::Speller;

std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

// Loads and waits until `ready` has run.
void LoadAndWait(Speller& speller, const std::string& folder) {
    std::promise<void> ready;
    speller.Load(folder, [&] { ready.set_value(); });
    // The wait is bounded, so a callback that never comes fails the test instead of hanging the
    // run. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(ready.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(speller.Loaded());
}

// The system's real dictionaries, loaded once for the suite.
class SpellerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        speller_ = new Speller;
        LoadAndWait(*speller_, "/usr/share/hunspell");
    }
    static void TearDownTestSuite() { delete speller_; }
    static Speller* speller_;
};
Speller* SpellerTest::speller_ = nullptr;

TEST_F(SpellerTest, JudgesEachWordByTheDictionaryOfItsAlphabet) {
    struct Case {
        const char* word;
        bool correct;
    } cases[] = {
        {"каг", false},      {"как", true},     {"Сабака", false}, {"Собака", true},   {"СОБАКА", true},
        {"ёлка", true},      {"hello", true},   {"Hello", true},   {"helo", false},    {"don't", true},
        {"Аnn", false},      // a Cyrillic А in a Latin word
        {"привет", true},    {"превет", false}, {"server", true},  {"сервер", true},
    };
    // Capitals at the start or throughout are accepted, as in "Собака" and "СОБАКА". "Аnn" fails
    // because its first letter is Cyrillic and the other two are Latin.
    for (const Case& c : cases) EXPECT_EQ(speller_->IsCorrect(W(c.word)), c.correct) << c.word;
}

TEST_F(SpellerTest, RanksTheLikelyCorrectionFirst) {
    struct Case {
        const char* typed;
        const char* first;
    } cases[] = {{"каг", "как"}, {"Сабака", "Собака"}, {"превет", "привет"}, {"helo", "hello"}, {"teh", "the"}};
    for (const Case& c : cases) {
        // The 5 is an upper bound on the offers, not a promised number.
        std::vector<std::string> offered = speller_->Suggest(W(c.typed), 5);
        ASSERT_FALSE(offered.empty()) << c.typed;
        EXPECT_LE(offered.size(), 5u);
        // Converted back to UTF-8 so that a failure prints readable text.
        EXPECT_EQ(cp1251::ToUtf8(offered.front()), c.first) << c.typed;
    }
}

TEST_F(SpellerTest, NamesPresentCountAsRightUntilTheyLeave) {
    // A Speller of its own: names set on the shared one would change what other tests see.
    Speller speller;
    LoadAndWait(speller, "/usr/share/hunspell");
    EXPECT_FALSE(speller.IsCorrect("Tovren"));
    EXPECT_FALSE(speller.IsCorrect(W("Жорик")));
    // A name of two words is accepted word by word: "Жорик Ковров" makes both "Жорик" and "Ковров"
    // right.
    speller.SetNames({"Tovren", W("Жорик Ковров")});
    EXPECT_TRUE(speller.IsCorrect("Tovren"));
    EXPECT_TRUE(speller.IsCorrect("TOVREN"));
    EXPECT_TRUE(speller.IsCorrect(W("Жорик")));
    EXPECT_TRUE(speller.IsCorrect(W("Ковров")));
    // SetNames replaces the whole list rather than adding to it, so leaving "Tovren" out is what
    // makes that word wrong again.
    speller.SetNames({W("Жорик Ковров")});
    EXPECT_FALSE(speller.IsCorrect("Tovren"));
}

TEST_F(SpellerTest, AnIgnoredWordStaysRightInAnyCase) {
    Speller speller;
    LoadAndWait(speller, "/usr/share/hunspell");
    // The word has to be wrong beforehand, or the checks after Ignore would prove nothing.
    ASSERT_FALSE(speller.IsCorrect(W("каг")));
    speller.Ignore(W("каг"));
    EXPECT_TRUE(speller.IsCorrect(W("каг")));
    EXPECT_TRUE(speller.IsCorrect(W("Каг")));
    // Ignoring covers the whole word only, not longer words that begin with it.
    EXPECT_FALSE(speller.IsCorrect(W("кагг")));
    // Ignoring writes nothing: the next speller marks it again.
    Speller next;
    LoadAndWait(next, "/usr/share/hunspell");
    EXPECT_FALSE(next.IsCorrect(W("каг")));
}

TEST_F(SpellerTest, StemsDeclinedNames) {
    struct Case {
        const char* form;
        const char* stem;
    } cases[] = {{"Саше", "Саша"}, {"Сашей", "Саша"}, {"Сергею", "Сергей"}, {"Диме", "Дима"}};
    for (const Case& c : cases) {
        std::vector<std::string> stems = speller_->Stems(W(c.form));
        // Stems may return several candidates; the expected one only has to be among them, in any
        // position.
        EXPECT_NE(std::find(stems.begin(), stems.end(), W(c.stem)), stems.end()) << c.form;
    }
}

TEST(SpellerWithoutDictionaries, MarksNothingAndSaysNothing) {
    const std::filesystem::path empty = std::filesystem::path(testing::TempDir()) / "no-dictionaries";
    std::filesystem::create_directories(empty);
    // A folder without dictionaries and a folder that does not exist must behave alike: loading
    // still completes and Loaded() still turns true.
    for (const std::string& folder : {empty.string(), std::string("/nonexistent/hunspell")}) {
        Speller speller;
        testing::internal::CaptureStderr();
        LoadAndWait(speller, folder);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // With no dictionary to judge by, even words the real dictionaries reject count as right,
        // so nothing is marked.
        EXPECT_TRUE(speller.IsCorrect(W("каг")));
        EXPECT_TRUE(speller.IsCorrect(W("Аnn")));
        EXPECT_TRUE(speller.Suggest(W("каг"), 5).empty());
        EXPECT_TRUE(speller.Stems(W("Саше")).empty());
    }
}

TEST(SpellerBeforeLoading, CountsEveryWordRight) {
    Speller speller;
    EXPECT_FALSE(speller.Loaded());
    EXPECT_TRUE(speller.IsCorrect(W("каг")));
    EXPECT_TRUE(speller.Suggest(W("каг"), 5).empty());
}

TEST(DictionaryFolder, FollowsDicpath) {
    ::setenv("DICPATH", "/tmp/dictionaries", 1);
    EXPECT_EQ(spelling::DictionaryFolder(), "/tmp/dictionaries");
    ::unsetenv("DICPATH");
    // With the variable unset, the system folder is the fallback.
    EXPECT_EQ(spelling::DictionaryFolder(), "/usr/share/hunspell");
}

}  // namespace
