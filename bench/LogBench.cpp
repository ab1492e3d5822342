// log_bench: what one line of a busy server log costs, on the thread that
// adds it and on the main thread that shows it.
//
//   build/bin/log_bench [--lines N] [--burst B]
//
// A log as the server's (bounded to chat::kKeptLines, entries indented) on
// Qt's offscreen platform. A worker adds N chat lines of 64 bytes, B at a
// time; after each burst the main thread refreshes the screen from the
// model, as it does on its timer while workers relay. Prints the CPU of both
// per line and checks that the screen shows what the model holds. Under
// valgrind, count one side's instructions alone:
//   valgrind --tool=callgrind --toggle-collect='vcl::TControl::Impl::Refresh()' build/bin/log_bench
#include <time.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/vcl/Vcl.h"
#include "protocol/ChatMessage.h"
#include "testing/inprocess/Testing.h"

using namespace vcl;

namespace {

class TLogForm : public TForm {
public:
    explicit TLogForm(TComponent* owner);
    TRichEdit* RichEdit1 = nullptr;
};

const FormData LogFormData{
    .name = "Form1",
    .className = "TLogForm",
    .caption = "Log",
    .width = 544,
    .height = 375,
    .controls = {
        {.name = "RichEdit1", .field = Field<&TLogForm::RichEdit1>, .left = 8, .top = 48, .width = 409,
         .height = 289, .lines = {""}, .tabOrder = 0, .maxLines = chat::kKeptLines, .indentEntries = true},
    },
};

TLogForm::TLogForm(TComponent* owner) : TForm(owner, LogFormData) {}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A relayed chat line of 64 bytes as the log shows it.
std::string ChatLine(int n) {
    std::string line = "user" + std::to_string(n % 10) + ":" + std::to_string(n) + " ";
    line.resize(64, 'x');
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    int lines = 100000, burst = 2500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--lines") lines = std::atoi(argv[i + 1]);
        else if (flag == "--burst") burst = std::atoi(argv[i + 1]);
    }
    if (lines <= 0 || burst <= 0) {
        std::fprintf(stderr, "usage: log_bench [--lines N] [--burst B]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    TLogForm* form = nullptr;
    Application->CreateForm(form);
    QPlainTextEdit* screen = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) screen = memo;

    double worker = 0, shown = 0;
    for (int done = 0; done < lines;) {
        const int count = std::min(burst, lines - done);
        std::thread([&] {
            const double start = ThreadSeconds();
            for (int i = 0; i < count; ++i) form->RichEdit1->Lines()->Add(ChatLine(done + i));
            worker += ThreadSeconds() - start;
        }).join();
        done += count;
        const double start = ThreadSeconds();
        // The refresh is the control's timer; paint the view as a visible window would.
        platform::testing::WaitUntil([&] { return screen->document()->blockCount() - 1 == form->RichEdit1->Lines()->Count(); });
        screen->viewport()->repaint();
        shown += ThreadSeconds() - start;
    }
    const bool same = screen->toPlainText().replace(QChar('\n'), QLatin1String("\r\n")) ==
                      QString::fromLatin1(form->RichEdit1->Lines()->GetText());
    std::printf("%d lines in bursts of %d: adding %.2f us per line, the main thread %.2f us per line; screen %s model\n",
                lines, burst, worker * 1e6 / lines, shown * 1e6 / lines, same ? "matches" : "DIFFERS FROM");
    Application->DestroyForms();
    return same ? 0 : 1;
}
