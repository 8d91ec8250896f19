/*
 * Lists the reviews of one add-on and shows the comments of the row the user picks. SetGameMod and
 * SetReviews store the data the form works from, and FillReviews turns the stored answer into
 * sorted rows. Each row carries its comments as an attached object, which ReviewSelected reads
 * back on a selection change. RefreshReviews asks the service again with the stored data and
 * refills the list.
 */
#include "ui/dialogs/modreviews.h"

#include "core/client_rooms_text.h"
#include "foundation/KEZData.h"
#include "foundation/KEZTypes.h"
#include "service/zuljovclient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <algorithm>

namespace zul {

namespace {

// "yyyy-mm-dd" of a service time (UTC), the day it was in the user's time
// zone like the other times the client shows; "" when it is not set.
std::string FormatDate(TDateTime dt)
{
    if (dt <= 0)
        return {};
    // The date is the first ten characters; a shorter text comes back whole.
    return DateTimeText(dt).substr(0, 10);
}

} // namespace

TModReviewsForm::TModReviewsForm(TZULJOVClient &client, QWidget *parent)
    : QDialog(parent), TZULNamedControlsView<TZULModReviewsView>(this), FClient(client)
{
    setObjectName("ModReviewsForm");
    setWindowTitle("Mod Reviews");
    setWindowFlag(Qt::Window);
    resize(394, 351);
    auto *v = new QVBoxLayout(this);
    auto *head = new QHBoxLayout;
    auto *label = new QLabel("Reviews");
    label->setObjectName("ReviewsLabel");
    head->addWidget(label);
    head->addStretch();
    auto *refresh = new QPushButton("Refresh");
    refresh->setObjectName("RefreshBtn");
    refresh->setToolTip("Refresh reviews");
    head->addWidget(refresh);
    v->addLayout(head);
    auto *list = new QTreeWidget;
    list->setObjectName("ModReviews");
    list->setHeaderLabels({"Player", "Rating", "Reviewed"});
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->resizeSection(0, 150);
    list->header()->resizeSection(2, 120);
    list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    v->addWidget(list);
    v->addWidget(new QLabel("Comments"));
    auto *comments = new QPlainTextEdit;
    comments->setObjectName("Comments");
    comments->setReadOnly(true);
    v->addWidget(comments);
    auto *close = new QPushButton("&Ok");
    close->setObjectName("CloseBtn");
    close->setDefault(true);
    v->addWidget(close, 0, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshReviews(); });
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { ReviewSelected(); });
}

void TModReviewsForm::SetGameMod(TKEZData &gameMod)
{
    // Held by the form because RefreshReviews needs the add-on again after this call has returned.
    FGameMod = std::make_unique<TKEZData>();
    FGameMod->Assign(gameMod);
    setWindowTitle(QString::fromStdString(fmt::sprintf("Reviews - %s", gameMod.GetStringValue("name"))));
    // AvgRating is in hundredths: 437 gives "Reviews [4.37]".
    SetText("ReviewsLabel", fmt::sprintf("Reviews [%.2f]", gameMod.GetIntValue("AvgRating") / 100.0));
}

void TModReviewsForm::SetReviews(TKEZData &reviews)
{
    FReviews = std::make_unique<TKEZData>();
    FReviews->Assign(reviews);
    FillReviews();
}

void TModReviewsForm::FillReviews()
{
    auto *list = Get<QTreeWidget>("ModReviews");
    // Otherwise the refill could fire itemSelectionChanged and run ReviewSelected on a half-built
    // list.
    QSignalBlocker block(list);
    TZULViewItems items;
    // Before SetReviews this is null, and the loop then leaves the list empty.
    TKEZData *reviews = FReviews ? FReviews->GetObjectValue("reviews") : nullptr;
    for (int i = 0; reviews && i < reviews->Count(); ++i) {
        TKEZData *r = reviews->GetItem(i);
        if (!r)
            continue;
        // The comments travel as the row's Object, a std::string; ReviewSelected must cast to that
        // same type.
        items.push_back({r->GetStringValue("User"),
                         {fmt::sprintf("%.2f", r->GetIntValue("Rating") / 100.0),
                          FormatDate(r->GetDateTimeValue("DateTimeCreated"))},
                         r->GetStringValue("Comments")});
    }
    // Listed by player name, whatever the case.
    std::stable_sort(items.begin(), items.end(), [](const TZULViewItem &a, const TZULViewItem &b) {
        // "anna", "Ben", "ANNA" come out as anna, ANNA, Ben: names that differ just in case keep
        // the order of the answer.
        return QString::fromStdString(a.Text).compare(QString::fromStdString(b.Text), Qt::CaseInsensitive) < 0;
    });
    list->setUpdatesEnabled(false);
    // The sort has to be done by now, since SetItems ties each row to its place in this vector.
    SetItems("ModReviews", std::move(items));
    // SetItems creates new rows, so the centring is lost with the old ones and is applied again.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setTextAlignment(1, Qt::AlignCenter);
    list->setUpdatesEnabled(true);
    // ReviewSelected did not run while the list's signals were blocked, so the previous comments
    // are cleared here.
    SetText("Comments", "");
}

void TModReviewsForm::ReviewSelected()
{
    // The index is -1 unless the current row is also selected. In that case, or if the object is
    // not a string, the box is emptied; the pointer form of any_cast returns null instead of
    // throwing.
    int index = ItemIndex("ModReviews");
    const std::any *comments = index >= 0 ? FControls.ItemObject("ModReviews", index) : nullptr;
    const std::string *text = comments ? std::any_cast<std::string>(comments) : nullptr;
    SetText("Comments", text ? *text : std::string());
}

// SetGameMod and SetReviews must both have been called, or the request is skipped and the list is
// just refilled from what is held.
void TModReviewsForm::RefreshReviews()
{
    SetEnabled("RefreshBtn", false);
    // Signals are live here, so dropping a selection also empties the comments box through
    // ReviewSelected.
    Get<QTreeWidget>("ModReviews")->clearSelection();
    if (FGameMod && FReviews)
        FClient.getGameCustomObjectReviews(*FGameMod, *FReviews);
    FillReviews();
    SetEnabled("RefreshBtn", true);
}

// The Ok button is wired to reject, so leaving through it returns 2.
int TModReviewsForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

} // namespace zul
