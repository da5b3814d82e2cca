#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace
{

termios given;    // the terminal as we found it
termios keypress; // one key at a time, not echoed
volatile std::sig_atomic_t waiting = 1;

void on_signal(int sig);

// Not deferred while handled, so that re-raising takes effect at once.
void catch_signal(int sig)
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_NODEFER;
    static_cast<void>(sigemptyset(&action.sa_mask));
    static_cast<void>(sigaction(sig, &action, nullptr));
}

// The terminal is put back before the signal does what it would have done:
// end us, or stop us until `fg`, after which we wait again as before.
void on_signal(int sig)
{
    const int saved_errno = errno;
    static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &given));
    static_cast<void>(std::signal(sig, SIG_DFL));
    static_cast<void>(std::raise(sig));
    catch_signal(sig);
    if (waiting != 0) {
        static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &keypress));
    }
    errno = saved_errno;
}

} // namespace

int main()
{
    static constexpr char prompt[] = "Press any key to continue . . . ";
    // A prompt that cannot be written (closed, full, reader gone) still
    // leaves the wait to do.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    static_cast<void>(write(STDOUT_FILENO, prompt, sizeof prompt - 1));

    const bool terminal = tcgetattr(STDIN_FILENO, &given) == 0;
    if (terminal) {
        keypress = given;
        keypress.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keypress.c_cc[VMIN] = 1;
        keypress.c_cc[VTIME] = 0;
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
            // A signal we were started with ignored (nohup, a background
            // job) stays ignored.
            struct sigaction start = {};
            if (sigaction(sig, nullptr, &start) == 0 &&
                start.sa_handler != SIG_IGN) {
                catch_signal(sig);
            }
        }
        static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &keypress));
    }

    // A key may send several bytes at once (arrows, function keys, UTF-8):
    // they arrive together and one read takes them all, so none is left for
    // whoever reads the terminal next. Anything else gives up one byte only.
    constexpr std::size_t longest_key = 64;
    char key[longest_key];
    ssize_t got = 0;
    do {
        got = read(STDIN_FILENO, key, terminal ? sizeof key : 1);
    } while (got < 0 && errno == EINTR);
    const int read_errno = errno;

    if (terminal) {
        waiting = 0;
        static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &given));
    }
    if (got < 0) {
        static constexpr char what[] = "PAUSE: cannot read standard input: ";
        const char *why = std::strerror(read_errno);
        static_cast<void>(write(STDERR_FILENO, what, sizeof what - 1));
        static_cast<void>(write(STDERR_FILENO, why, std::strlen(why)));
        static_cast<void>(write(STDERR_FILENO, "\n", 1));
        return 1;
    }
    static_cast<void>(write(STDOUT_FILENO, "\n", 1));
    return 0;
}
