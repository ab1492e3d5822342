// The widget of an edit box, with the drop-down of suggestions that an
// address box offers: it opens under the box as the user types the start of
// an entry, or with all entries on the Down key; each entry shows its
// caption, and choosing one puts its value into the box.
#pragma once

#include <QLineEdit>
#include <QString>
#include <utility>
#include <vector>

class QCompleter;
class QStandardItemModel;

namespace vcl {

class EditWidget : public QLineEdit {
public:
    explicit EditWidget(QWidget* parent);

    // (value, caption) pairs; an empty list closes the drop-down.
    void SetSuggestions(const std::vector<std::pair<QString, QString>>& suggestions);
    QCompleter* Suggestions() const { return completer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Open();
    QStandardItemModel* model_ = nullptr;
    QCompleter* completer_ = nullptr;
};

}  // namespace vcl
