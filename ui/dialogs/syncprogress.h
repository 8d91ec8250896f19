// The progress window of a launch's add-on download. A launch may drive it
// from its own thread: every operation runs on the GUI thread, where the
// window lives.
#pragma once

#include "launch/clientlauncher.h"

#include <memory>

namespace zul {

class TDownloadProgressForm;

class TSyncProgressView : public TZULLaunchProgressView {
public:
    // Call on any thread; the window is made on the GUI thread.
    TSyncProgressView();
    ~TSyncProgressView() override;
    TSyncProgressView(const TSyncProgressView &) = delete;
    TSyncProgressView &operator=(const TSyncProgressView &) = delete;

    void SetCaption(const std::string &text) override;
    void SetProgressText(const std::string &text) override;
    void SetRange(int64_t minimum, int64_t maximum) override;
    void SetPosition(int64_t position) override;
    void Show() override;
    void Close() override;

    // The window; null when the GUI thread could not make it. GUI thread.
    TDownloadProgressForm *Form() const { return FForm.get(); }

private:
    void OnGUI(const std::function<void(TDownloadProgressForm &)> &work);

    std::unique_ptr<TDownloadProgressForm> FForm;
};

} // namespace zul
