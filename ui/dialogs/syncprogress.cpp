#include "ui/dialogs/syncprogress.h"

#include "foundation/KEZThreadClasses.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/downloadprogress.h"

namespace zul {

TSyncProgressView::TSyncProgressView()
{
    Synchronize([this] { FForm = std::make_unique<TDownloadProgressForm>(); });
}

TSyncProgressView::~TSyncProgressView()
{
    // A widget may only be freed on the GUI thread; when that thread no
    // longer serves requests (the program is ending) the window is left to
    // the application's end rather than freed here.
    if (FForm && !Synchronize([this] { FForm.reset(); }))
        (void)FForm.release();
}

void TSyncProgressView::OnGUI(const std::function<void(TDownloadProgressForm &)> &work)
{
    Synchronize([this, &work] {
        if (FForm)
            work(*FForm);
    });
}

void TSyncProgressView::SetCaption(const std::string &text)
{
    OnGUI([&](TDownloadProgressForm &f) { f.SetCaption(text); });
}

void TSyncProgressView::SetProgressText(const std::string &text)
{
    OnGUI([&](TDownloadProgressForm &f) { f.SetProgressLabel(text); });
}

void TSyncProgressView::SetRange(int64_t minimum, int64_t maximum)
{
    OnGUI([&](TDownloadProgressForm &f) { f.SetRange(minimum, maximum); });
}

void TSyncProgressView::SetPosition(int64_t position)
{
    OnGUI([&](TDownloadProgressForm &f) { f.SetPosition(position); });
}

void TSyncProgressView::Show()
{
    OnGUI([](TDownloadProgressForm &f) { f.Show(); });
}

void TSyncProgressView::Close()
{
    OnGUI([](TDownloadProgressForm &f) { f.Close(); });
}

// ---------------------------------------------------------------------------

std::unique_ptr<TZULLaunchProgressView> TZULClientVCL::CreateSyncProgressView()
{
    return std::make_unique<TSyncProgressView>();
}

} // namespace zul
