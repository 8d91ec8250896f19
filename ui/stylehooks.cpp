/*
 * Keeps styled widgets in the configured colours by watching their events. The engine filters the
 * application's events and, when a widget is polished or restyled under a custom style, has a
 * matching factory create a hook as a child of that widget; under the plain style it deletes the
 * hook. The hook filters its own widget's events and writes colours where they differ from the
 * settings. Application filters run before object filters, so a freshly attached hook already
 * handles the event that created it.
 */
#include "ui/stylehooks.h"

#include "ui/StyleManagerHelper.h"
#include "ui/colors.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace zul {

TZULStyleHook::TZULStyleHook(QWidget *control, int fontKind, int brushKind)
    : QObject(control), FControl(control), FFontKind(fontKind), FBrushKind(brushKind)
{
    setObjectName(QStringLiteral("zulStyleHook"));
    // Fallback values for when no settings are active; otherwise the configured colours replace
    // them just below.
    FFontColor = ControlFontColor(control);
    FBrushColor = ControlColor(control);
    if (const TZULClientConfig *config = ActiveClientConfig()) {
        FFontColor = KindFontColor(*config, FFontKind);
        FBrushColor = KindBackgroundColor(*config, FBrushKind);
    }
    control->installEventFilter(this);
}

void TZULStyleHook::ApplyConfiguredColors(bool repaint)
{
    const TZULClientConfig *config = ActiveClientConfig();
    if (!config || FApplying)
        return;
    const TColor font = KindFontColor(*config, FFontKind);
    const TColor background = KindBackgroundColor(*config, FBrushKind);
    // The hook's own fields cannot decide this alone: the constructor filled them from the
    // settings while the widget still had the style's colours. On the first event the fields match
    // but the widget may not, and then the colours are written.
    if (font == FFontColor && background == FBrushColor && font == ControlFontColor(FControl) &&
        ControlHasColor(FControl) && ControlColor(FControl) == background)
        return; // nothing to do: no write, no repaint
    // Setting colours can send the widget events at once, and these come back through eventFilter;
    // the flag makes such nested calls return.
    FApplying = true;
    FFontColor = font;
    FBrushColor = background;
    SetControlFontColor(FControl, FFontColor);
    SetControlColor(FControl, FBrushColor);
    FApplying = false;
    if (repaint) {
        ++FRepaints;
        FControl->repaint();
    }
}

bool TZULStyleHook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FControl) {
        switch (event->type()) {
        case QEvent::Paint:      // colours are never changed while painting
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Destroy:
        case QEvent::DeferredDelete:
            break;
        default:
            ApplyConfiguredColors(true);
        }
    }
    return false;
}

TFixedListViewStyleHook::TFixedListViewStyleHook(QWidget *control) : TZULStyleHook(control, ckListHeaders, ckLists) {}

TFixedComboBoxStyleHook::TFixedComboBoxStyleHook(QWidget *control) : TZULStyleHook(control, ckDropdowns, ckDropdowns)
{
}

TZULStyleEngine &TZULStyleEngine::Instance()
{
    static TZULStyleEngine *engine = new TZULStyleEngine; // lives as long as the process
    return *engine;
}

TZULStyleEngine::TZULStyleEngine() = default;

void TZULStyleEngine::RegisterStyleHook(const std::string &className, TZULStyleHookFactory factory)
{
    for (auto &reg : FHooks)
        if (reg.ClassName == className) {
            reg.Factory = std::move(factory);
            return;
        }
    FHooks.push_back({className, std::move(factory)});
    if (!FInstalled && qApp) {
        qApp->installEventFilter(this);
        FInstalled = true;
    }
}

TZULStyleHook *TZULStyleEngine::HookOf(const QWidget *control)
{
    // Direct children only, since a nested widget may carry a hook of its own under the same name.
    return control ? control->findChild<TZULStyleHook *>(QStringLiteral("zulStyleHook"), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

void TZULStyleEngine::Update(QWidget *widget)
{
    TZULStyleHook *hook = HookOf(widget);
    if (!TZULStyleManager::Instance().IsCustomStyleActive()) {
        delete hook; // the plain style paints with the widget's own colours
        return;
    }
    if (hook)
        return;
    // Searched from the newest entry back, so a widget that inherits two registered classes gets
    // the hook of the one added later.
    for (auto it = FHooks.rbegin(); it != FHooks.rend(); ++it)
        if (widget->inherits(it->ClassName.c_str())) {
            it->Factory(widget);
            return;
        }
}

bool TZULStyleEngine::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Polish || type == QEvent::StyleChange) && watched->isWidgetType() && !FHooks.empty())
        Update(static_cast<QWidget *>(watched));
    return false;
}

void RegisterClientStyleHooks()
{
    TZULStyleEngine &engine = TZULStyleEngine::Instance();
    engine.RegisterStyleHook("QTreeView", [](QWidget *w) { return new TFixedListViewStyleHook(w); });
    engine.RegisterStyleHook("QComboBox", [](QWidget *w) { return new TFixedComboBoxStyleHook(w); });
}

} // namespace zul
