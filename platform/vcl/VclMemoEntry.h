// What a memo knows of one entry beyond its text, which it never changes:
// copying, a screen reader and Lines see only what arrived. The model hands
// it to the screen with each added entry; the screen keeps it on the entry's
// first block.
#pragma once

#include <QDateTime>
#include <QTextBlockUserData>
#include <chrono>
#include <cstddef>

namespace vcl {

struct MemoEntry {
    std::size_t at;  // where in the bytes added the entry begins
    std::chrono::system_clock::time_point arrived;
    bool highlighted = false;  // a line addressed to the user
};

class MemoEntryData : public QTextBlockUserData {
public:
    MemoEntryData(qint64 arrived, bool newDay) : arrived(arrived), newDay(newDay) {}

    // Local time, worked out when shown: a flood is not slowed by time zones.
    QDateTime Arrived() const { return QDateTime::fromMSecsSinceEpoch(arrived); }

    const qint64 arrived;  // milliseconds since the epoch
    const bool newDay;     // the first entry of a day after an entry of another: a date line above it
};

}  // namespace vcl
