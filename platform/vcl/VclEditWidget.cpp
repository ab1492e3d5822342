#include "VclEditWidget.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <algorithm>

namespace vcl {

namespace {
// The value an entry puts into the box; its display text is the caption.
constexpr int kValueRole = Qt::UserRole;
}  // namespace

EditWidget::EditWidget(QWidget* parent) : QLineEdit(parent) {}

void EditWidget::SetSuggestions(const std::vector<std::pair<QString, QString>>& suggestions) {
    if (completer_ == nullptr) {
        if (suggestions.empty()) return;
        model_ = new QStandardItemModel(this);
        completer_ = new QCompleter(model_, this);
        completer_->setCompletionRole(kValueRole);
        completer_->setCompletionMode(QCompleter::PopupCompletion);
        completer_->setModelSorting(QCompleter::UnsortedModel);
        setCompleter(completer_);
        // The box itself listens only while it has the focus; a choice counts all the same.
        connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
                [this](const QModelIndex& index) { setText(index.data(kValueRole).toString()); });
    }
    const bool open = completer_->popup()->isVisible();
    model_->clear();
    for (const auto& [value, caption] : suggestions) {
        auto* item = new QStandardItem(caption);
        item->setData(value, kValueRole);
        item->setEditable(false);
        model_->appendRow(item);
    }
    // As wide as the longest caption, never narrower than the box.
    QAbstractItemView* list = completer_->popup();
    int wide = 0;
    for (const auto& suggestion : suggestions)
        wide = std::max(wide, list->fontMetrics().horizontalAdvance(suggestion.second));
    list->setMinimumWidth(std::max(width(), wide + 2 * list->frameWidth() + 24));
    if (suggestions.empty()) list->hide();
    else if (open) Open();
}

// All entries, whatever the box holds.
void EditWidget::Open() {
    completer_->setCompletionPrefix(QString());
    completer_->complete();
}

void EditWidget::keyPressEvent(QKeyEvent* event) {
    const bool down = event->key() == Qt::Key_Down &&
                      (event->modifiers() & ~(Qt::KeypadModifier | Qt::AltModifier)) == Qt::NoModifier;
    if (down && completer_ != nullptr && model_->rowCount() > 0 && !completer_->popup()->isVisible()) {
        event->accept();
        Open();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace vcl
