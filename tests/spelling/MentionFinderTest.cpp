/*
 * Checks when a chat text counts as mentioning a name, with word stems from the system's hunspell
 * dictionaries and without them. Each table row builds a MentionFinder from the name and asks it
 * about the text; both are first turned from UTF-8 literals into CP1251. The fixture loads one
 * Speller for the suite, and the stemmer it hands out calls into that Speller, so a finder made
 * with it is usable only between suite set-up and tear-down.
 */
#include "spelling/MentionFinder.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "protocol/Cp1251.h"
#include "spelling/Speller.h"

namespace {

using spelling::MentionFinder;

std::string W(const char* utf8) { return cp1251::FromUtf8(utf8); }

struct Case {
    const char* name;
    const char* text;
    bool mentioned;
};


class MentionFinderTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        speller_ = new spelling::Speller;
        std::promise<void> ready;
        speller_->Load("/usr/share/hunspell", [&] { ready.set_value(); });
        // Load reports through its callback, so set-up blocks here until the callback has run. The
        // callback refers to the local promise, which has to outlive it.
        ready.get_future().wait();
    }
    static void TearDownTestSuite() { delete speller_; }
    // The lambda captures nothing: it reads the static pointer at each call, not when the stemmer
    // is made.
    static MentionFinder::Stemmer Stems() {
        return [](std::string_view word) { return speller_->Stems(word); };
    }
    static spelling::Speller* speller_;
};
spelling::Speller* MentionFinderTest::speller_ = nullptr;

TEST_F(MentionFinderTest, FindsTheNameInEveryCaseAndNothingThatOnlyContainsIt) {
    const Case cases[] = {
        {"Саша", "Саша, посмотри", true},
        {"Саша", "передай Саше", true},
        {"Саша", "спроси Сашу", true},
        {"Саша", "поговорю с Сашей завтра", true},
        {"Саша", "а где Саши?", true},
        {"Саша", "САШЕ привет", true},
        {"Саша", "саша, ау", true},               // the name itself, in any letter case
        {"Саша", "Сашка пришёл", false},          // another name
        {"Саша", "Сашенька", false},
        {"Саша", "сегодня шашлык", false},
        {"Саша", "Наташе привет", false},
        {"Сергей", "Сергею отправил", true},
        {"Сергей", "у Сергея", true},
        {"Дима", "Диме скажи", true},
        {"Дима", "дым над домом", false},
        {"Ян", "Ян, ты тут?", true},
        {"Ян", "Янтарь на столе", false},         // the name inside a word
        {"Ян", "спроси у Яна", true},
        {"Tovren", "tovren: look", true},
        {"Tovren", "Tovrens here", false},
        {"Tovren", "ask Tovren's friend", true},
        {"Sasha2", "Sasha2 are you there", true},
        {"Sasha2", "Sasha22 are you there", false},
        {"Sasha2", "Sasha are you there", false},
        {"Анна Ким", "анна ким, привет", true},
        {"Анна Ким", "Анна, привет", false},       // a name of two words is found whole
        {"Пётр", "Петр, зайди", true},            // е for ё
        {"Саша", "", false},
    };
    for (const Case& c : cases) {
        // A declined form counts through its stem: "Саше" leads back to "Саша", while "Сашка" is
        // expected to stay a different name.
        MentionFinder finder(W(c.name), Stems());
        EXPECT_EQ(finder.Mentions(W(c.text)), c.mentioned) << c.name << " in \"" << c.text << "\"";
    }
}

TEST(MentionFinderWithoutDictionary, MatchesTheExactNameOnly) {
    const Case cases[] = {
        {"Саша", "Саша, посмотри", true},
        {"Саша", "эй, саша", true},
        {"Саша", "передай Саше", false},
        {"Ян", "Янтарь", false},
        {"Ян", "(Ян)", true},
    };
    for (const Case& c : cases) {
        // A null stemmer is allowed. "Саше" then no longer counts, but "саша" still does, because
        // ignoring letter case needs no dictionary.
        MentionFinder finder(W(c.name), nullptr);
        EXPECT_EQ(finder.Mentions(W(c.text)), c.mentioned) << c.name << " in \"" << c.text << "\"";
    }
}

}  // namespace
