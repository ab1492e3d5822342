// The margin beside a transcript: each entry's local arrival time ("14:05")
// level with its first line, and in a tooltip the full time ("получено
// 15.12.2026 14:05:33"). The time is never part of the entry's text.
#pragma once

#include <QWidget>

namespace vcl {

class MemoEntryData;
class MemoWidget;

class MemoTimeMargin : public QWidget {
    Q_OBJECT

public:
    explicit MemoTimeMargin(MemoWidget* memo);

    int Width() const;
    // The entry shown at a height of the viewport, or null.
    static const MemoEntryData* EntryAt(const MemoWidget& memo, int y);
    static QString FullTime(const MemoEntryData& entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    MemoWidget* memo_;
};

}  // namespace vcl
