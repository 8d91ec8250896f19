// The start-up window: the picture, the version and the current status line.
#pragma once

#include "core/clientviews.h"

#include <QWidget>

class QLabel;

namespace zul {

class TSplashScreenForm : public QWidget, public TSplashScreenView {
    Q_OBJECT
public:
    explicit TSplashScreenForm(QWidget *parent = nullptr);

    void SetVersionLabel(const std::string &text) override;
    void Show() override;
    void SetStatus(const std::string &msg) override;
    void Close() override;

    std::string Status() const;

private:
    QLabel *FVersionLabel;
    QLabel *FStatusLabel;
    QLabel *FBetaLabel;
};

} // namespace zul
