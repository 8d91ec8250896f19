// Style hooks: small objects that attach themselves to every widget of a
// registered class while a window style other than the plain one is active,
// and keep the styled widget in the user's configured colours instead of
// the style's. One hook belongs to one widget and lives inside it.
#pragma once

#include "core/clientconfig.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace zul {

class TZULStyleHook : public QObject {
    Q_OBJECT
public:
    // Takes the initial colours from the settings; the widget is coloured
    // by the first event the hook sees.
    TZULStyleHook(QWidget *control, int fontKind, int brushKind);

    QWidget *Control() const { return FControl; }
    TColor FontColor() const { return FFontColor; }
    // Brings the hook and the widget in line with the settings; writes (and
    // with repaint repaints) only when a colour differs.
    void ApplyConfiguredColors(bool repaint);
    // How often the hook has repainted its widget.
    int Repaints() const { return FRepaints; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *FControl;
    const int FFontKind;
    const int FBrushKind;
    TColor FFontColor = 0;
    TColor FBrushColor = 0;
    bool FApplying = false;
    int FRepaints = 0;
};

// Lists: the header's font colour for the hook and the list's font, the
// lists' background for the brush.
class TFixedListViewStyleHook : public TZULStyleHook {
    Q_OBJECT
public:
    explicit TFixedListViewStyleHook(QWidget *control);
};

// Dropdowns: the dropdowns' font and background colours.
class TFixedComboBoxStyleHook : public TZULStyleHook {
    Q_OBJECT
public:
    explicit TFixedComboBoxStyleHook(QWidget *control);
};

using TZULStyleHookFactory = std::function<TZULStyleHook *(QWidget *control)>;

// The registry of style hooks by widget class, and the watcher that attaches
// them when a widget is polished or its style changes. GUI thread only.
class TZULStyleEngine : public QObject {
    Q_OBJECT
public:
    static TZULStyleEngine &Instance();

    // Widgets that are, or derive from, the Qt class className get a hook
    // from the factory while a custom style is active. A later registration
    // for the same class replaces the earlier one.
    void RegisterStyleHook(const std::string &className, TZULStyleHookFactory factory);

    // The hook attached to the widget, or null.
    static TZULStyleHook *HookOf(const QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TZULStyleEngine();
    void Update(QWidget *widget);

    struct TRegistration {
        std::string ClassName;
        TZULStyleHookFactory Factory;
    };
    std::vector<TRegistration> FHooks;
    bool FInstalled = false;
};

// The client's hooks: list views (QTreeView) and combo boxes.
void RegisterClientStyleHooks();

} // namespace zul
