// typing_bench: what a key press into the input box costs once its text is
// long, with both spelling dictionaries loaded.
//
//   build/bin/typing_bench [--words N] [--keys K] [--misspelled-every M] [--no-spelling] [--paste]
//
// The client runs in this process on Qt's offscreen platform and logs in to
// a server that this program plays on 127.0.0.1:5000 (so run it in a network
// namespace of its own). The input box's byte limit is lifted, N (2,000)
// words of Russian and English text, every M-th (50th) misspelled, are put into
// it as one paragraph, and once they are marked K (200) letters are typed at
// its end, one key press and release each, each timed until the event loop
// has nothing left to do (the paragraph checked again, new words looked up,
// the screen updated). Prints the median, 99th percentile and the slowest.
// --no-spelling: the same box without spell checking, for comparison.
// --paste: the words go in as a paste of paragraphs of 50 words each (N
// 10,000 words are about 65,000 bytes), timed, and the keys are typed at
// once, while the words new to the dictionaries are still being looked up.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/tcpclient.h"
#include "protocol/ChatMessage.h"
#include "testing/inprocess/Testing.h"

namespace {

using namespace std::chrono_literals;
using platform::testing::Listener;
using platform::testing::Peer;

QPlainTextEdit* Screen(const char* name) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget); memo && memo->objectName() == QLatin1String(name))
            return memo;
    return nullptr;
}

// Words of an office chat; every `misspelledEvery`-th of the text is
// misspelled instead ("каг", "превет", "helo" in turn).
const char* const kWords[] = {"привет", "как", "дела", "отчёт", "готов", "завтра", "встреча", "в",
                              "десять", "server", "update", "hello", "посмотри", "файл", "на",
                              "диске", "спасибо", "коллеги", "release", "notes", "исправил", "ошибку"};
const char* const kMisspelled[] = {"каг", "превет", "helo"};

}  // namespace

int main(int argc, char** argv) {
    int words = 2000, keys = 200, misspelledEvery = 50;
    bool spelling = true, paste = false;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--no-spelling") == 0) spelling = false;
        else if (std::strcmp(argv[i], "--paste") == 0) paste = true;
        else if (valued && std::strcmp(argv[i], "--words") == 0) words = std::atoi(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[++i]);
        else if (valued && std::strcmp(argv[i], "--misspelled-every") == 0)
            misspelledEvery = std::max(1, std::atoi(argv[++i]));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);

    vcl::Application->Initialize();
    win::WSADATA data;
    if (win::WSAStartup(win::MAKEWORD(1, 1), &data) != 0) return 1;
    vcl::Application->CreateForm(Form1);
    auto listener = Listener::Listen(chat::SERVER_PORT);
    if (listener == nullptr) {
        std::fprintf(stderr, "typing_bench: port %u is taken\n", chat::SERVER_PORT);
        return 1;
    }
    Form1->Button1->Click();
    std::unique_ptr<Peer> server = listener->Accept();
    if (server == nullptr || server->ReceiveOnce().empty()) {
        std::fprintf(stderr, "typing_bench: the client did not log in\n");
        return 1;
    }
    Form1->Memo2->SetMaxLength(0);
    if (!spelling) Form1->Memo2->SetSpellCheck(nullptr);
    QPlainTextEdit* box = Screen("Memo2");
    QString text;
    for (int i = 0; i < words; ++i) {
        if (i > 0) text += QLatin1Char(paste && i % 50 == 0 ? '\n' : ' ');
        text += QString::fromUtf8(i % misspelledEvery == misspelledEvery - 1
                                      ? kMisspelled[(i / misspelledEvery) % std::size(kMisspelled)]
                                      : kWords[i % std::size(kWords)]);
    }
    box->setFocus();
    const auto pasteStart = std::chrono::steady_clock::now();
    box->insertPlainText(text);
    const double pasted =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pasteStart).count();
    auto marked = [&] {
        for (const QTextLayout::FormatRange& range : box->document()->firstBlock().layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) return true;
        return false;
    };
    if (paste) {
        std::printf("pasted %lld Windows-1251 bytes in %.1f ms\n", static_cast<long long>(text.size()), pasted);
    } else {
        if (spelling && !platform::testing::WaitUntil(marked, 30s)) {
            std::fprintf(stderr, "typing_bench: nothing was marked\n");
            return 1;
        }
        platform::testing::Pump(500ms);
    }

    std::vector<double> costs;
    for (int k = 0; k < keys; ++k) {
        // A word at a time: letters, then a blank, so new words keep coming.
        const QString letter = k % 6 == 5 ? QStringLiteral(" ") : QString(QChar(0x0430 + (k * 7) % 32));
        const auto start = std::chrono::steady_clock::now();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, letter);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, letter);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
        QApplication::processEvents();
        costs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(costs.begin(), costs.end());
    std::printf("| words | misspelled | spelling | keys | median | 99th percentile | slowest |\n"
                "|---|---|---|---|---|---|---|\n");
    std::printf("| %d | every %d | %s | %d | %.2f ms | %.2f ms | %.2f ms |\n", words, misspelledEvery,
                spelling ? "on" : "off", keys, costs[costs.size() / 2],
                costs[costs.size() * 99 / 100], costs.back());
    server->Close();
    Form1->Close();
    vcl::Application->DestroyForms();
    return 0;
}
