// A small window with a label and a progress bar, for downloads and uploads.
#pragma once

#include "core/clientviews.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace zul {

class TDownloadProgressForm : public QWidget, public TDownloadProgressView {
    Q_OBJECT
public:
    explicit TDownloadProgressForm(QWidget *parent = nullptr);

    void SetCaption(const std::string &text) override;
    void Show() override;
    void SetProgressLabel(const std::string &text) override;
    void SetRange(int64_t minimum, int64_t maximum) override;
    void SetPosition(int64_t position) override;
    void Close() override;

    std::string ProgressLabel() const;
    // The bar's position in per mille of its range.
    int PerMille() const;

private:
    void UpdateBar();

    QLabel *FProgressLabel;
    QProgressBar *FBar;
    int64_t FMin = 0;
    int64_t FMax = 100;
    int64_t FPosition = 0;
};

} // namespace zul
