/*
 * Lets the user rate an add-on and write comments, with the rating held as whole hundredths on a
 * slider. SetGameMod loads an earlier rating or the default, and RatingChange turns the slider's
 * value into the caption above it. Controls are reached by object name, so the names set in the
 * constructor must match those the other methods use.
 */
#include "ui/dialogs/modrate.h"

#include "foundation/KEZData.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <fmt/printf.h>

namespace zul {

namespace {

// Keeps typed or pasted comments within the memo's limit.
void LimitLength(QPlainTextEdit *memo, int maxLength)
{
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, maxLength] {
        QString text = memo->toPlainText();
        if (text.size() > maxLength) {
            // setPlainText emits textChanged itself; unblocked, it would enter this handler again.
            QSignalBlocker block(memo);
            // A paste that makes 3080 characters keeps the first 3072. Replacing the text resets
            // the cursor, hence the move to the end.
            memo->setPlainText(text.left(maxLength));
            memo->moveCursor(QTextCursor::End);
        }
    });
}

} // namespace

TModRateForm::TModRateForm(QWidget *parent) : QDialog(parent), TZULNamedControlsView<TZULModRateView>(this)
{
    setObjectName("ModRateForm");
    setWindowTitle("Rate ");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlag(Qt::Window);
    resize(369, 265);
    auto *v = new QVBoxLayout(this);
    auto *label = new QLabel("Your Rating");
    label->setObjectName("RatingLabel");
    v->addWidget(label);
    auto *rating = new QSlider(Qt::Horizontal);
    rating->setObjectName("Rating");
    rating->setRange(0, 500);
    rating->setSingleStep(25);
    rating->setPageStep(25);
    rating->setTickInterval(100);
    rating->setTickPosition(QSlider::TicksAbove);
    rating->setValue(500);
    v->addWidget(rating);
    v->addWidget(new QLabel("Comments"));
    auto *comments = new QPlainTextEdit;
    comments->setObjectName("Comments");
    LimitLength(comments, 3072);
    v->addWidget(comments);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton("&Ok");
    ok->setObjectName("btnOk");
    ok->setDefault(true);
    auto *cancel = new QPushButton("&Cancel");
    cancel->setObjectName("Button2");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(rating, &QSlider::valueChanged, this, [this] { RatingChange(); });
    // The slider got its value before the connect, so the caption needs this first call. It must
    // follow the layout calls, which make the controls findable children of the form.
    RatingChange();
}

void TModRateForm::SetGameMod(TKEZData &gameMod)
{
    setWindowTitle(QString::fromStdString(fmt::sprintf("Rate - %s", gameMod.GetStringValue("name"))));
    // No ratings at all, or a negative own rating, counts as not rated yet and starts at 500,
    // shown as 5.00.
    if (gameMod.GetIntValue("RatingCount") == 0 || gameMod.GetIntValue("YourRating") < 0) {
        SetPosition("Rating", 500);
    } else {
        SetPosition("Rating", gameMod.GetIntValue("YourRating"));
        SetText("Comments", gameMod.GetStringValue("YourComments"));
    }
    // SetPosition blocks the slider's signals, so valueChanged does not refresh the caption here.
    RatingChange();
}

void TModRateForm::RatingChange()
{
    int position = Position("Rating");
    // A position of 425 shows as "Your Rating [4.25]".
    SetText("RatingLabel", fmt::sprintf("Your Rating [%.2f]", position / 100.0));
    SetSelEnd("Rating", position);
}

int TModRateForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

} // namespace zul
