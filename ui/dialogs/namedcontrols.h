// The controls of a form reached by their object names, as the client core
// reaches them (TZULControlsView): check boxes, edits, labels, memos, combo
// boxes, list and tree widgets, sliders, spin boxes and tab pages. Setters
// block the widgets' signals, so a fill never counts as an edit; the core
// runs the form's handlers itself where they must follow.
#pragma once

#include "core/clientviews.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

class QTabWidget;

namespace zul {

class TZULNamedControls {
public:
    explicit TZULNamedControls(QWidget *root) : FRoot(root) {}

    QWidget *Find(const std::string &name) const;
    template <class T>
    T *Get(const std::string &name) const
    {
        return qobject_cast<T *>(Find(name));
    }

    void SetCaption(const std::string &text);
    void SetChecked(const std::string &name, bool value);
    bool Checked(const std::string &name) const;
    void SetText(const std::string &name, const std::string &value);
    std::string Text(const std::string &name) const;
    void SetItems(const std::string &name, TZULViewItems items);
    TZULViewItems Items(const std::string &name) const;
    void SetItemIndex(const std::string &name, int index);
    int ItemIndex(const std::string &name) const;
    void SetPosition(const std::string &name, int position);
    int Position(const std::string &name) const;
    void SetSelEnd(const std::string &name, int position);
    void SetEnabled(const std::string &name, bool value);
    bool Enabled(const std::string &name) const;
    void SetVisible(const std::string &name, bool value);
    bool Visible(const std::string &name) const;
    // The object of an entry; null when there is none at that index.
    const std::any *ItemObject(const std::string &name, int index) const;

    // Handlers the core may run by name.
    void AddHandler(const std::string &name, std::function<void()> handler);
    bool RunHandler(const std::string &name);

private:
    // The tab widget that holds page as one of its pages, and its index.
    QTabWidget *TabOf(QWidget *page, int &index) const;

    QWidget *FRoot;
    // The records behind the entries of combos and lists, by control name;
    // each widget entry keeps its index here in its user data.
    std::map<std::string, TZULViewItems> FItems;
    std::map<std::string, std::function<void()>> FHandlers;
};

// A TZULControlsView (or one of its kinds) answered by the named controls of
// a form. The form passes itself as the root.
template <class TView>
class TZULNamedControlsView : public TView {
public:
    explicit TZULNamedControlsView(QWidget *root) : FControls(root) {}

    void SetCaption(const std::string &t) override { FControls.SetCaption(t); }
    void SetChecked(const std::string &n, bool v) override { FControls.SetChecked(n, v); }
    bool Checked(const std::string &n) const override { return FControls.Checked(n); }
    void SetText(const std::string &n, const std::string &v) override { FControls.SetText(n, v); }
    std::string Text(const std::string &n) const override { return FControls.Text(n); }
    void SetItems(const std::string &n, TZULViewItems items) override { FControls.SetItems(n, std::move(items)); }
    TZULViewItems Items(const std::string &n) const override { return FControls.Items(n); }
    void SetItemIndex(const std::string &n, int i) override { FControls.SetItemIndex(n, i); }
    int ItemIndex(const std::string &n) const override { return FControls.ItemIndex(n); }
    void SetPosition(const std::string &n, int p) override { FControls.SetPosition(n, p); }
    int Position(const std::string &n) const override { return FControls.Position(n); }
    void SetSelEnd(const std::string &n, int p) override { FControls.SetSelEnd(n, p); }
    void SetEnabled(const std::string &n, bool v) override { FControls.SetEnabled(n, v); }
    bool Enabled(const std::string &n) const override { return FControls.Enabled(n); }
    void SetVisible(const std::string &n, bool v) override { FControls.SetVisible(n, v); }
    bool Visible(const std::string &n) const override { return FControls.Visible(n); }
    void RunHandler(const std::string &n) override { FControls.RunHandler(n); }

    // The widget of a control name; null when the form has none.
    QWidget *Find(const std::string &n) const { return FControls.Find(n); }
    template <class T>
    T *Get(const std::string &n) const
    {
        return FControls.Get<T>(n);
    }

protected:
    TZULNamedControls FControls;
};

} // namespace zul
