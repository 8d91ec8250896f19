/*
 * Lets calling code read and change a form's widgets by object name without knowing their Qt
 * classes. Each call looks the widget up with Find below FRoot and picks the matching Qt call by
 * trying casts; an unknown name or unsuitable class changes nothing on screen or yields an empty
 * value. The setters for values and lists block the widget's signals, so callers must do any
 * follow-up themselves. SetItems keeps the full records in FItems and puts their indexes in the
 * rows, which is how Items and ItemObject find them again.
 */
#include "ui/dialogs/namedcontrols.h"

#include "ui/controllookup.h"
#include "ui/qtstrings.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace zul {

namespace {

// The entry's index in the records of its control.
int EntryOf(const QVariant &data, int fallback) { return data.isValid() ? data.toInt() : fallback; }

} // namespace

// The form itself is compared first, because the child search would not return it. Null for an
// empty name, no root or no match.
QWidget *TZULNamedControls::Find(const std::string &name) const
{
    if (name.empty() || !FRoot)
        return nullptr;
    if (FRoot->objectName() == Q(name))
        return FRoot;
    return NamedChild<QWidget>(FRoot, Q(name));
}

// Finds the tab widget that has this widget as a page. Qt keeps tab pages inside an internal
// QStackedWidget, so the walk passes through stacked widgets and stops at any other parent; a
// control placed on a page is therefore not taken for the page.
QTabWidget *TZULNamedControls::TabOf(QWidget *page, int &index) const
{
    for (QWidget *p = page ? page->parentWidget() : nullptr; p; p = p->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
            index = tabs->indexOf(page);
            // A stacked widget that is itself a tab page leads here with its own inner pages;
            // indexOf gives -1 for those, and they do not count as tabs.
            return index >= 0 ? tabs : nullptr;
        }
        if (!qobject_cast<QStackedWidget *>(p))
            break;
    }
    return nullptr;
}

void TZULNamedControls::SetCaption(const std::string &text)
{
    if (FRoot)
        FRoot->setWindowTitle(Q(text));
}

void TZULNamedControls::SetChecked(const std::string &name, bool value)
{
    QWidget *w = Find(name);
    // Keeps handlers from taking a change made by code for the user's. QSignalBlocker accepts
    // null, so an unknown name just falls through the casts.
    QSignalBlocker block(w);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setChecked(value);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setChecked(value);
}

bool TZULNamedControls::Checked(const std::string &name) const
{
    QWidget *w = Find(name);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->isChecked();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->isChecked();
    return false;
}

// What the text means depends on the control: content, caption, a combo box entry to choose, or
// for tabs and stacks the object name of the page to show.
void TZULNamedControls::SetText(const std::string &name, const std::string &value)
{
    QWidget *w = Find(name);
    QSignalBlocker block(w);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(Q(value));
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(Q(value));
    else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(Q(value));
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->setPlainText(Q(value));
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(Q(value));
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(Q(value));
    else if (auto *c = qobject_cast<QComboBox *>(w)) {
        // findText wants an exact match. With entries "Low" and "High", "high" leaves a fixed
        // combo box as it was, while an editable one shows the typed text.
        int i = c->findText(Q(value));
        if (i >= 0)
            c->setCurrentIndex(i);
        else if (c->isEditable())
            c->setEditText(Q(value));
    } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        // An empty or unknown page name leaves the current tab in place.
        if (QWidget *page = value.empty() ? nullptr : NamedChild<QWidget>(tabs, Q(value)))
            tabs->setCurrentWidget(page);
    } else if (auto *stack = qobject_cast<QStackedWidget *>(w)) {
        // A page control without tabs: no page name shows none.
        QWidget *page = value.empty() ? nullptr : NamedChild<QWidget>(stack, Q(value));
        if (page)
            stack->setCurrentWidget(page);
        // Text relies on this: it reports a hidden stack as "", so setting an empty name reads
        // back as empty.
        stack->setVisible(page != nullptr);
    }
}

std::string TZULNamedControls::Text(const std::string &name) const
{
    QWidget *w = Find(name);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return S(e->text());
    if (auto *l = qobject_cast<QLabel *>(w))
        return S(l->text());
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return S(m->toPlainText());
    if (auto *t = qobject_cast<QTextEdit *>(w))
        return S(t->toPlainText());
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return S(b->text());
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return S(g->title());
    if (auto *c = qobject_cast<QComboBox *>(w))
        return S(c->currentText());
    if (auto *tabs = qobject_cast<QTabWidget *>(w))
        return tabs->currentWidget() ? S(tabs->currentWidget()->objectName()) : std::string();
    // isHidden looks at the stack's own flag; isVisible would also be false while the form is not
    // on screen yet.
    if (auto *stack = qobject_cast<QStackedWidget *>(w))
        return stack->currentWidget() && !stack->isHidden() ? S(stack->currentWidget()->objectName()) : std::string();
    return {};
}

// Replaces the control's entries. Each row stores its index in the vector as user data, so it
// still leads to its record when rows later change places. Afterwards no entry is current,
// although list and tree rows may be selected.
void TZULNamedControls::SetItems(const std::string &name, TZULViewItems items)
{
    QWidget *w = Find(name);
    if (!w)
        return;
    QSignalBlocker block(w);
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        c->clear();
        for (size_t i = 0; i < items.size(); ++i)
            c->addItem(Q(items[i].Text), static_cast<int>(i));
        // Qt makes the first entry added to an empty combo box current; this undoes that.
        c->setCurrentIndex(-1);
    } else if (auto *l = qobject_cast<QListWidget *>(w)) {
        l->clear();
        for (size_t i = 0; i < items.size(); ++i) {
            auto *item = new QListWidgetItem(Q(items[i].Text));
            item->setData(Qt::UserRole, static_cast<int>(i));
            l->addItem(item);
            // Must follow addItem: an item outside a list has no selection to change.
            item->setSelected(items[i].Selected);
        }
        l->setCurrentRow(-1);
    } else if (auto *t = qobject_cast<QTreeWidget *>(w)) {
        t->clear();
        for (size_t i = 0; i < items.size(); ++i) {
            QStringList columns{Q(items[i].Text)};
            for (const std::string &sub : items[i].SubItems)
                columns << Q(sub);
            auto *item = new QTreeWidgetItem(columns);
            item->setData(0, Qt::UserRole, static_cast<int>(i));
            t->addTopLevelItem(item);
            item->setSelected(items[i].Selected);
        }
        t->setCurrentItem(nullptr);
    } else {
        // Other controls hold no entries, so no records are stored under their name.
        return;
    }
    // Comes last because the loops above still read the vector. Records from an earlier fill are
    // replaced.
    FItems[name] = std::move(items);
}

// Combines two sources: texts and the selection of list and tree rows come from the widget as it
// is now, the rest from the stored records. Edits on screen thus show up without losing the
// attached objects.
TZULViewItems TZULNamedControls::Items(const std::string &name) const
{
    QWidget *w = Find(name);
    auto it = FItems.find(name);
    const TZULViewItems *stored = it == FItems.end() ? nullptr : &it->second;
    auto entry = [&](int row, const QVariant &data, const QString &text) {
        int index = EntryOf(data, -1);
        TZULViewItem item;
        // A row without a valid index, such as one not added by SetItems, gives an item with just
        // its text.
        if (stored && index >= 0 && static_cast<size_t>(index) < stored->size())
            item = (*stored)[static_cast<size_t>(index)];
        item.Text = S(text);
        (void)row;
        return item;
    };
    TZULViewItems out;
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < c->count(); ++i)
            out.push_back(entry(i, c->itemData(i), c->itemText(i)));
    } else if (auto *l = qobject_cast<QListWidget *>(w)) {
        for (int i = 0; i < l->count(); ++i) {
            TZULViewItem item = entry(i, l->item(i)->data(Qt::UserRole), l->item(i)->text());
            item.Selected = l->item(i)->isSelected();
            out.push_back(std::move(item));
        }
    } else if (auto *t = qobject_cast<QTreeWidget *>(w)) {
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = t->topLevelItem(i);
            TZULViewItem item = entry(i, row->data(0, Qt::UserRole), row->text(0));
            // The copied record already has its sub-items; without the clear, two stored cells and
            // two from the widget would give four.
            item.SubItems.clear();
            for (int col = 1; col < row->columnCount(); ++col)
                item.SubItems.push_back(S(row->text(col)));
            item.Selected = row->isSelected();
            out.push_back(std::move(item));
        }
    }
    return out;
}

// index is the row on screen, not the record: if row 0 carries entry 2, index 0 returns the object
// of record 2. The pointer leads into FItems, so do not keep it across another SetItems for the
// same control.
const std::any *TZULNamedControls::ItemObject(const std::string &name, int index) const
{
    QWidget *w = Find(name);
    QVariant data;
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        if (index >= 0 && index < c->count())
            data = c->itemData(index);
    } else if (auto *l = qobject_cast<QListWidget *>(w)) {
        if (index >= 0 && index < l->count())
            data = l->item(index)->data(Qt::UserRole);
    } else if (auto *t = qobject_cast<QTreeWidget *>(w)) {
        if (index >= 0 && index < t->topLevelItemCount())
            data = t->topLevelItem(index)->data(0, Qt::UserRole);
    }
    auto it = FItems.find(name);
    // An index out of range leaves data invalid, which becomes -1 here and null below.
    int entry = EntryOf(data, -1);
    if (it == FItems.end() || entry < 0 || static_cast<size_t>(entry) >= it->second.size())
        return nullptr;
    return &it->second[static_cast<size_t>(entry)].Object;
}

// An index out of range means no selection for combo boxes, lists and trees.
void TZULNamedControls::SetItemIndex(const std::string &name, int index)
{
    QWidget *w = Find(name);
    QSignalBlocker block(w);
    if (auto *c = qobject_cast<QComboBox *>(w))
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    else if (auto *l = qobject_cast<QListWidget *>(w)) {
        // Where several rows can be selected, moving the current row alone could leave old ones
        // selected.
        l->clearSelection();
        l->setCurrentRow(index >= 0 && index < l->count() ? index : -1);
    } else if (auto *t = qobject_cast<QTreeWidget *>(w)) {
        t->clearSelection();
        QTreeWidgetItem *item = index >= 0 && index < t->topLevelItemCount() ? t->topLevelItem(index) : nullptr;
        t->setCurrentItem(item);
        // ItemIndex wants the row both current and selected, so the selection is set explicitly.
        if (item)
            item->setSelected(true);
    } else if (auto *tabs = qobject_cast<QTabWidget *>(w))
        tabs->setCurrentIndex(index);
}

int TZULNamedControls::ItemIndex(const std::string &name) const
{
    QWidget *w = Find(name);
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentIndex();
    if (auto *l = qobject_cast<QListWidget *>(w)) {
        QListWidgetItem *item = l->currentItem();
        // Qt can keep a current item after it was deselected; that counts as no choice.
        return item && item->isSelected() ? l->row(item) : -1;
    }
    if (auto *t = qobject_cast<QTreeWidget *>(w)) {
        QTreeWidgetItem *item = t->currentItem();
        // A nested tree item also gives -1, since the index counts top-level rows.
        return item && item->isSelected() ? t->indexOfTopLevelItem(item) : -1;
    }
    if (auto *tabs = qobject_cast<QTabWidget *>(w))
        return tabs->currentIndex();
    return -1;
}

// Qt limits the value to the control's range: 600 on a slider from 0 to 500 becomes 500.
void TZULNamedControls::SetPosition(const std::string &name, int position)
{
    QWidget *w = Find(name);
    QSignalBlocker block(w);
    if (auto *s = qobject_cast<QAbstractSlider *>(w))
        s->setValue(position);
    else if (auto *sp = qobject_cast<QSpinBox *>(w))
        sp->setValue(position);
}

int TZULNamedControls::Position(const std::string &name) const
{
    QWidget *w = Find(name);
    if (auto *s = qobject_cast<QAbstractSlider *>(w))
        return s->value();
    if (auto *sp = qobject_cast<QSpinBox *>(w))
        return sp->value();
    // Also the answer for an unknown name, so 0 alone does not prove the control exists.
    return 0;
}

void TZULNamedControls::SetSelEnd(const std::string &name, int position)
{
    // Qt's sliders show no selection range; the value is kept for readers.
    if (QWidget *w = Find(name))
        w->setProperty("selEnd", position);
}

void TZULNamedControls::SetEnabled(const std::string &name, bool value)
{
    QWidget *w = Find(name);
    if (!w)
        return;
    int index = -1;
    // A tab page needs its tab switched as well as the page; the widget's own state set below is
    // what Enabled reads.
    if (QTabWidget *tabs = TabOf(w, index))
        tabs->setTabEnabled(index, value);
    w->setEnabled(value);
}

bool TZULNamedControls::Enabled(const std::string &name) const
{
    // The control's own state, whatever its parents show.
    QWidget *w = Find(name);
    return w && !w->testAttribute(Qt::WA_ForceDisabled);
}

void TZULNamedControls::SetVisible(const std::string &name, bool value)
{
    QWidget *w = Find(name);
    if (!w)
        return;
    int index = -1;
    if (QTabWidget *tabs = TabOf(w, index)) {
        // The tab widget decides which page is on show, so just the tab is switched; showing the
        // page directly would bypass that choice.
        tabs->setTabVisible(index, value);
        return;
    }
    w->setVisible(value);
}

bool TZULNamedControls::Visible(const std::string &name) const
{
    QWidget *w = Find(name);
    if (!w)
        return false;
    int index = -1;
    if (QTabWidget *tabs = TabOf(w, index))
        return tabs->isTabVisible(index);
    // The widget's own flag, so the answer holds before the form is shown or while a parent is
    // hidden.
    return !w->isHidden();
}

// A second handler for the same name replaces the first.
void TZULNamedControls::AddHandler(const std::string &name, std::function<void()> handler)
{
    FHandlers[name] = std::move(handler);
}

// Returns whether a handler ran; an unknown name and an empty function both give false.
bool TZULNamedControls::RunHandler(const std::string &name)
{
    auto it = FHandlers.find(name);
    if (it == FHandlers.end() || !it->second)
        return false;
    it->second();
    return true;
}

} // namespace zul
