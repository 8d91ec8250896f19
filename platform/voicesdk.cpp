// Shared parts of the voice libraries: error texts, memory, wave files.
#include "platform/voicesdk.h"
#include "platform/voicesdk_internal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

namespace zul {
namespace voicesdk {

// An unknown code gives an empty text, which ts3client_getErrorMessage takes as the sign of an
// invalid code, so no known code may have an empty text here.
std::string ErrorText(unsigned int code)
{
    switch (code) {
    case ERROR_ok: return "ok";
    case ERROR_undefined: return "undefined error";
    case ERROR_not_implemented: return "not implemented";
    case ERROR_lib_not_initialized: return "library not initialized";
    case ERROR_parameter_invalid: return "invalid parameter";
    case ERROR_called_on_library_thread: return "not allowed from a callback";
    case ERROR_client_invalid_id: return "invalid client id";
    case ERROR_client_nickname_invalid: return "invalid nickname";
    case ERROR_channel_invalid_id: return "invalid channel id";
    case ERROR_channel_name_inuse: return "channel name is already in use";
    case ERROR_channel_not_empty: return "channel not empty";
    case ERROR_channel_invalid_password: return "invalid channel password";
    case ERROR_channel_limit_reached: return "channel limit reached";
    case ERROR_channel_is_default: return "the default channel cannot be deleted";
    case ERROR_server_invalid_id: return "invalid server id";
    case ERROR_server_invalid_password: return "invalid server password";
    case ERROR_server_maxclients_reached: return "server is full";
    case ERROR_server_bind_failed: return "unable to bind the server port";
    case ERROR_server_invalid_keypair: return "invalid key pair";
    case ERROR_server_invalid_address: return "invalid server address";
    case ERROR_connection_handler_invalid: return "invalid server connection handler id";
    case ERROR_not_connected: return "not connected";
    case ERROR_already_connected: return "already connected";
    case ERROR_connection_failed: return "connection failed";
    case ERROR_connection_lost: return "connection lost";
    case ERROR_host_not_found: return "host not found";
    case ERROR_identity_invalid: return "invalid identity";
    case ERROR_sound_invalid_mode: return "invalid sound mode";
    case ERROR_sound_invalid_device: return "invalid sound device";
    case ERROR_sound_device_not_open: return "sound device not opened";
    case ERROR_sound_file_not_found: return "sound file not found";
    case ERROR_sound_invalid_wave: return "not a valid wave file";
    case ERROR_sound_unknown_config: return "unknown configuration value";
    case ERROR_sound_invalid_value: return "invalid configuration value";
    default: return "";
    }
}

// The copy comes from malloc because the freeMemory functions below release it with std::free;
// new[] would not match. The extra byte holds the terminating zero.
char *DupText(std::string_view text)
{
    char *p = static_cast<char *>(std::malloc(text.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

namespace {

uint32_t Le32(const unsigned char *p)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. Bytes 10 01 00 00 (hex) give 0x110 = 272.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

// Walks the chunks from offset 12 and accepts the file on reaching "data", provided a valid "fmt "
// chunk came before it. Whatever follows the "data" header is not examined beyond its length
// fitting in the file.
unsigned int CheckWaveFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ERROR_sound_file_not_found;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    unsigned char head[12];
    if (size < 12 || !in.read(reinterpret_cast<char *>(head), 12))
        return ERROR_sound_invalid_wave;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return ERROR_sound_invalid_wave;
    bool haveFormat = false;
    std::streamoff pos = 12;
    while (pos + 8 <= size) {
        unsigned char chunk[8];
        in.seekg(pos);
        if (!in.read(reinterpret_cast<char *>(chunk), 8))
            return ERROR_sound_invalid_wave;
        const uint32_t len = Le32(chunk + 4);
        const std::streamoff body = pos + 8;
        // The length is compared with what is left of the file. With a size of 100 and a chunk at
        // 36, body is 44, so a length of 56 passes and 57 is refused.
        if (static_cast<std::streamoff>(len) > size - body)
            return ERROR_sound_invalid_wave;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (len < 16 || !in.read(reinterpret_cast<char *>(fmt), 16))
                return ERROR_sound_invalid_wave;
            const uint16_t format = Le16(fmt), channels = Le16(fmt + 2), bits = Le16(fmt + 14);
            const uint32_t rate = Le32(fmt + 4);
            // The sample size must be whole bytes, so 8, 16, 24 and 32 bits pass while 12 does
            // not.
            if (format != 1 || channels < 1 || channels > 8 || bits < 8 || bits > 32 || bits % 8 != 0 ||
                rate < 8000 || rate > 192000)
                return ERROR_sound_invalid_wave;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            return haveFormat ? ERROR_ok : ERROR_sound_invalid_wave;
        }
        // Chunks start at even offsets, so an odd length is followed by a pad byte: body 20 and
        // length 17 put the next header at 38, not 37.
        pos = body + len + (len & 1);
    }
    return ERROR_sound_invalid_wave;
}

// The user count is read under the lock. On either error *result is left untouched.
unsigned int LibraryVersion(std::mutex &lock, const TLibraryLoop &loop, char **result)
{
    if (!result)
        return ERROR_parameter_invalid;
    std::lock_guard held(lock);
    if (loop.Users() == 0)
        return ERROR_lib_not_initialized;
    *result = DupText("1.0.0 [voicesdk]");
    return ERROR_ok;
}

uint64_t RandomU64()
{
    static thread_local std::random_device device;
    // One draw gives 32 bits, so two are joined as the high and low halves. The device is per
    // thread, so callers need no lock.
    return (uint64_t(device()) << 32) ^ device();
}

std::string Hmac(std::string_view key, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
              data.size(), out, &len))
        return std::string(kMacSize, '\0');
    // The MAC is raw bytes that may include zeros, so its length is passed along.
    return std::string(reinterpret_cast<const char *>(out), len);
}

// The password is hashed first, so the HMAC key has the same length for any password. The label
// goes in front of the challenge, so proofs for different purposes differ even for the same
// challenge; both sides must use the same label.
std::string PasswordProof(std::string_view password, std::string_view label, std::string_view challenge)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(password.data()), password.size(), digest);
    std::string data(label);
    data.append(challenge);
    return Hmac(std::string_view(reinterpret_cast<const char *>(digest), sizeof digest), data);
}

bool SameSecret(std::string_view a, std::string_view b)
{
    // CRYPTO_memcmp takes the same time wherever the first difference lies. The sizes must be
    // compared first because it reads a.size() bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

int64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, but its values mean something
    // only as differences, not as dates.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TLibraryLoop::~TLibraryLoop()
{
    // Destroying a std::thread that is still joinable ends the program, so the thread is joined
    // here at the latest.
    Stop();
}

// The first user starts the loop thread and later ones only raise the count. The lock is given up
// during Start and is held again on return, so callers must recheck any state they read before the
// call.
unsigned int TLibraryLoop::AddUser(std::unique_lock<std::mutex> &held)
{
    if (FUsers > 0 && OnLoopThread())
        return ERROR_called_on_library_thread;
    // Counting before the unlock keeps a second caller from starting another thread in the
    // meantime.
    if (FUsers++ > 0)
        return ERROR_ok;
    held.unlock();
    const bool started = Start();
    held.lock();
    if (!started) {
        --FUsers;
        return ERROR_undefined;
    }
    return ERROR_ok;
}

// Only lowers the count. When last comes back true, stopping the loop is left to the caller, who
// must release FLock first because Stop takes it.
unsigned int TLibraryLoop::DropUser(bool &last)
{
    last = false;
    if (FUsers == 0)
        return ERROR_lib_not_initialized;
    if (OnLoopThread())
        return ERROR_called_on_library_thread;
    last = --FUsers == 0;
    return ERROR_ok;
}

bool TLibraryLoop::Start()
{
    if (Running())
        return true;
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0)
        return false;
    // Reset before the thread exists; a value left from an earlier Stop would end the new loop in
    // its first round.
    FStop = false;
    FThread = std::thread([this] { Run(); });
    return true;
}

void TLibraryLoop::Stop()
{
    if (!Running())
        return;
    {
        std::lock_guard lock(FLock);
        FStop = true;
        // Cuts a poll in progress short, so the join below need not wait for its timeout.
        Wake();
    }
    // Joined without FLock, because Run needs that lock to see FStop and to finish.
    FThread.join();
    std::lock_guard lock(FLock);
    // Sockets listed after the thread's last round are closed here, which also releases threads
    // waiting in CloseSocket.
    CloseListed();
    FQueue.clear();
    ::close(FWakeFd);
    FWakeFd = -1;
}

// Takes no lock itself. The caller must hold FLock, under which Run swaps the queue out.
void TLibraryLoop::Queue(std::function<void()> callback)
{
    FQueue.push_back(std::move(callback));
    Wake();
}

void TLibraryLoop::Wake()
{
    if (FWakeFd >= 0) {
        uint64_t one = 1;
        // The eventfd adds up its writes, so several wakes before the next read merge into one.
        // The result can be ignored: a write refused because the counter is full leaves the
        // descriptor readable anyway.
        [[maybe_unused]] ssize_t n = ::write(FWakeFd, &one, sizeof one);
    }
}

// While the loop runs, another thread may not close the socket directly, since poll could be using
// it. The number is listed instead and the caller waits until the loop thread has closed it.
void TLibraryLoop::CloseSocket(int fd, std::unique_lock<std::mutex> &held)
{
    if (fd < 0)
        return;
    if (!Running() || OnLoopThread()) {
        ::close(fd);
        return;
    }
    FCloseList.push_back(fd);
    const uint64_t generation = FCloseGeneration;
    Wake();
    // The wait releases held so that the loop can get on. If the generation was 4 when the socket
    // was listed, the next CloseListed makes it 5 and the wait ends.
    FClosed.wait(held, [&] { return FCloseGeneration > generation; });
}

// Must be called with FLock held. The generation rises even for an empty list, which does no harm
// to waiters.
void TLibraryLoop::CloseListed()
{
    for (int fd : FCloseList)
        ::close(fd);
    FCloseList.clear();
    ++FCloseGeneration;
    FClosed.notify_all();
}

// Each round closes listed sockets and takes the queue under the lock, runs callbacks and polls
// without it, then locks again to handle input and the tick.
void TLibraryLoop::Run()
{
    std::vector<int> fds;
    std::vector<pollfd> polls;
    for (;;) {
        std::unique_lock lock(FLock);
        CloseListed();
        std::vector<std::function<void()>> callbacks;
        callbacks.swap(FQueue);
        const bool stop = FStop;
        fds.clear();
        if (!stop && CollectFds)
            CollectFds(fds);
        lock.unlock();

        // Run without the lock, so a callback may call functions that take it. Callbacks queued
        // meanwhile wait for the next round.
        for (auto &callback : callbacks)
            callback();
        if (stop) {
            lock.lock();
            // A callback may have queued more, so stopping goes on for further rounds until the
            // queue is empty.
            if (FQueue.empty())
                return;
            continue;
        }

        polls.clear();
        polls.push_back({FWakeFd, POLLIN, 0});
        for (int fd : fds)
            polls.push_back({fd, POLLIN, 0});
        ::poll(polls.data(), polls.size(), 50);

        lock.lock();
        uint64_t count;
        // Reading resets the counter to zero, and the next read fails at once because the
        // descriptor is non-blocking. Left undrained, it would make each later poll return
        // immediately.
        if (polls[0].revents & POLLIN)
            while (::read(FWakeFd, &count, sizeof count) > 0) {
            }
        // Entry 0 is the wake descriptor, so sockets start at 1.
        for (size_t i = 1; i < polls.size(); ++i)
            if ((polls[i].revents & (POLLIN | POLLERR)) && OnReadable)
                OnReadable(polls[i].fd);
        // Reached after each poll, including one that timed out after 50 ms, so ticks go on
        // without traffic.
        if (OnTick)
            OnTick();
    }
}

} // namespace voicesdk

unsigned int ts3client_getErrorMessage(unsigned int errorCode, char **error)
{
    if (!error)
        return ERROR_parameter_invalid;
    std::string text = voicesdk::ErrorText(errorCode);
    if (text.empty())
        return ERROR_parameter_invalid;
    *error = voicesdk::DupText(text);
    return ERROR_ok;
}

unsigned int ts3server_getGlobalErrorMessage(unsigned int errorCode, char **result)
{
    return ts3client_getErrorMessage(errorCode, result);
}

unsigned int ts3client_freeMemory(void *pointer)
{
    std::free(pointer);
    return ERROR_ok;
}

unsigned int ts3server_freeMemory(void *pointer)
{
    std::free(pointer);
    return ERROR_ok;
}

} // namespace zul
