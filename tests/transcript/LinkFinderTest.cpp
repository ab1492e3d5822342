/*
 * Checks how links are picked out of UTF-16 chat text, and what address each one opens. A link has
 * two sides: a start and length that cut the visible text out of the line, and a UTF-8 target in
 * which the scheme is filled in, the host is in punycode and other Cyrillic is percent-encoded.
 * The table runs ordinary and refused links through one parameterized test; a separate test covers
 * hosts that mix alphabets, which are found but marked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript/LinkFinder.h"

namespace transcript {
namespace {

// One line of text with its expected links in order of appearance. The two lists run in parallel:
// shown[i] is what the reader sees of the link that opens targets[i], and both are empty where no
// link may be found.
struct LinkCase {
    const char* label;
    std::u16string text;
    std::vector<std::u16string> shown;  // the text of each link found
    std::vector<std::string> targets;   // what each opens
};

class Links : public ::testing::TestWithParam<LinkCase> {};

TEST_P(Links, are_found_cut_and_encoded) {
    const LinkCase& c = GetParam();
    std::vector<std::u16string> shown;
    std::vector<std::string> targets;
    for (const Link& link : FindLinks(c.text)) {
        // Start and length count UTF-16 units of the original text, so the cut shows the link as
        // typed, before any encoding.
        shown.emplace_back(c.text.substr(static_cast<std::size_t>(link.start), static_cast<std::size_t>(link.length)));
        targets.push_back(link.target);
        // No row in the table mixes alphabets within a label, so a mark here would be a false
        // alarm.
        EXPECT_FALSE(link.mixedScripts) << link.target;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(targets, c.targets);
}

INSTANTIATE_TEST_SUITE_P(
    Transcript, Links,
    ::testing::Values(
        LinkCase{"plain_https", u"см. https://x.ru/a?b=1#c тут", {u"https://x.ru/a?b=1#c"}, {"https://x.ru/a?b=1#c"}},
        LinkCase{"brackets_and_full_stop", u"(https://x.ru/a).", {u"https://x.ru/a"}, {"https://x.ru/a"}},
        LinkCase{"a_bracket_it_opened_stays", u"https://w.org/A_(B), да", {u"https://w.org/A_(B)"},
                 {"https://w.org/A_(B)"}},
        LinkCase{"russian_quotes_and_ellipsis", u"«http://x.ru/»…", {u"http://x.ru/"}, {"http://x.ru/"}},
        LinkCase{"www_gets_http", u"заходи на www.example.ru!", {u"www.example.ru"}, {"http://www.example.ru"}},
        LinkCase{"scheme_in_capitals", u"HTTPS://X.RU/Path", {u"HTTPS://X.RU/Path"}, {"https://x.ru/Path"}},
        LinkCase{"cyrillic_path_is_percent_encoded", u"https://ru.wikipedia.org/wiki/Ёж",
                 {u"https://ru.wikipedia.org/wiki/Ёж"}, {"https://ru.wikipedia.org/wiki/%D0%81%D0%B6"}},
        LinkCase{"cyrillic_host_in_punycode", u"http://пример.рф/", {u"http://пример.рф/"},
                 {"http://xn--e1afmkfd.xn--p1ai/"}},
        LinkCase{"port_kept", u"http://x.ru:8080/a", {u"http://x.ru:8080/a"}, {"http://x.ru:8080/a"}},
        LinkCase{"mail", u"пиши: mailto:Вася@пример.рф.", {u"mailto:Вася@пример.рф"},
                 {"mailto:%D0%92%D0%B0%D1%81%D1%8F@xn--e1afmkfd.xn--p1ai"}},
        LinkCase{"two_in_a_line", u"http://a.ru и www.b.ru", {u"http://a.ru", u"www.b.ru"},
                 {"http://a.ru", "http://www.b.ru"}},
        LinkCase{"ends_at_a_no_break_space", u"http://a.ru\u00a0b", {u"http://a.ru"}, {"http://a.ru"}},
        LinkCase{"ends_at_a_bidi_override", u"http://a.ru/\u202etxt.exe", {u"http://a.ru/"}, {"http://a.ru/"}},
        LinkCase{"other_schemes_stay_text",
                 u"file:///etc/passwd smb://srv/share javascript:alert(1) data:text/html,x ftp://a.ru", {}, {}},
        LinkCase{"inside_a_word_or_an_address", u"xhttp://a.ru file:///www.a.ru", {}, {}},
        LinkCase{"right_after_a_sender_name", u"Вася:https://a.ru", {u"https://a.ru"}, {"https://a.ru"}},
        LinkCase{"a_user_before_the_host", u"http://bank.ru@evil.ru/", {}, {}},
        LinkCase{"no_host", u"http:// https:///x www. mailto:nobody", {}, {}},
        LinkCase{"www_inside_a_word", u"awww.x.ru", {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Links, a_host_that_mixes_scripts_is_marked_and_opens_as_what_it_is) {
    // "аpple.com" with a Cyrillic "а".
    const std::vector<Link> links = FindLinks(u"https://\u0430pple.com/login");
    // Stops the test here if the count is wrong, since the lines below index the first link.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0].mixedScripts);
    EXPECT_TRUE(links[0].host.starts_with("xn--")) << links[0].host;
    // The target carries the punycode host, not the Latin-looking spelling, so the address shows
    // what is really opened.
    EXPECT_EQ(links[0].target, "https://" + links[0].host + "/login");

    // One script per label is no mix: a Cyrillic name under a Latin top level.
    EXPECT_FALSE(FindLinks(u"http://пример.com")[0].mixedScripts);
    // The mark also applies to links typed without a scheme. Here the label "pаypal" holds one
    // Cyrillic letter among Latin ones.
    EXPECT_TRUE(FindLinks(u"www.p\u0430ypal.com")[0].mixedScripts);
}

}  // namespace
}  // namespace transcript
