// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace
{

termios given;    // the terminal as we found it, as its foreground job
termios keypress; // what we set it to, made from given
volatile std::sig_atomic_t changed = 0; // the terminal may differ from given
volatile std::sig_atomic_t keyed = 0;   // it takes one key at a time

// Whether job control reaches us on this terminal: it is our controlling
// terminal, and we are not a PID namespace's first process, which the
// kernel never stops and which its own signals left to their default
// never end. Only then can a wait for the foreground end, and only then are
// Ctrl+C, Ctrl+\ and Ctrl+Z the job's signals rather than keys. Set once,
// before any handler runs.
bool job_control = false;

// Whether standard input is the master side of a pseudo-terminal, whose
// settings and foreground are its other side's programs', never ours: set
// once, before any handler runs. Its foreground cannot be compared with our
// process group, which reads as 0 in a PID namespace that does not hold it.
bool other_side = false;

// What ends or stops us at the pause; each puts the terminal back first.
constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

sigset_t caught_set()
{
    sigset_t set;
    static_cast<void>(sigemptyset(&set));
    for (const int sig : caught) {
        static_cast<void>(sigaddset(&set, sig));
    }
    return set;
}

// The C library's text for an error, as strerror gives it in the C locale,
// but without its buffer or locale: safe inside a signal handler.
const char *describe(int error)
{
    const char *text = strerrordesc_np(error);
    return text != nullptr ? text : "Unknown error";
}

// Writes all of text to file, waiting while a non-blocking output is full;
// gives up on any other failure.
void write_all(int file, const char *text, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = write(file, text, size);
        if (done >= 0) {
            text += done;
            size -= static_cast<std::size_t>(done);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd out = {file, POLLOUT, 0};
            static_cast<void>(poll(&out, 1, -1));
        } else if (errno != EINTR) {
            return;
        }
    }
}

// One line on standard error; safe inside a signal handler.
void report(const char *what, const char *why)
{
    for (const char *part : {"PAUSE: ", what, ": ", why, "\n"}) {
        write_all(STDERR_FILENO, part, std::strlen(part));
    }
}

int get_terminal(termios &mode)
{
    int result = 0;
    do {
        result = tcgetattr(STDIN_FILENO, &mode);
    } while (result != 0 && errno == EINTR);
    return result;
}

int set_terminal(int when, const termios &mode)
{
    int result = 0;
    do {
        result = tcsetattr(STDIN_FILENO, when, &mode);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Whether we may treat the terminal as ours: as its foreground job, or
// where it has no foreground for us, not being our controlling terminal
// (ENOTTY): no job control applies. Any other failure is left to the call
// that follows, which reports it.
bool in_foreground()
{
    pid_t owner = -1;
    do {
        owner = tcgetpgrp(STDIN_FILENO);
    } while (owner < 0 && errno == EINTR);
    return !other_side && (owner < 0 || owner == getpgrp());
}

bool same_mode(const termios &one, const termios &other)
{
    return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
           one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
           std::memcmp(one.c_cc, other.c_cc, sizeof one.c_cc) == 0 &&
           cfgetispeed(&one) == cfgetispeed(&other) &&
           cfgetospeed(&one) == cfgetospeed(&other);
}

// Whether the terminal has been hung up (its window closed): nothing is left
// to put back then.
bool hung_up()
{
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, 0) > 0 && (input.revents & POLLHUP) != 0;
}

// Puts back the settings we found, where they are still ours to put back.
// As the foreground job the terminal is ours. A stop of the whole job
// (Ctrl+Z) hands it to the shell, which may set its line editor's mode at
// once, before or after we get here: from the background we put it back
// only where it still holds our keypress mode, and never discard what was
// typed, which is the shell's. The kernel would stop us (SIGTTOU) for a
// change from the background, leaving keypress mode while stopped, so
// SIGTTOU is held off meanwhile. With TCSAFLUSH, as the foreground job,
// whatever was typed or pasted and not read is discarded, so that it never
// reaches the next reader unseen.
bool restore(int when)
{
    sigset_t ttou;
    sigset_t before;
    static_cast<void>(sigemptyset(&ttou));
    static_cast<void>(sigaddset(&ttou, SIGTTOU));
    static_cast<void>(sigprocmask(SIG_BLOCK, &ttou, &before));
    bool done = false;
    if (in_foreground()) {
        done = set_terminal(when, given) == 0;
    } else {
        termios now;
        done = get_terminal(now) == 0 &&
               (!same_mode(now, keypress) || set_terminal(TCSANOW, given) == 0);
    }
    const int error = errno;
    done = done || (error == EIO && hung_up());
    static_cast<void>(sigprocmask(SIG_SETMASK, &before, nullptr));
    if (done) {
        changed = 0;
        keyed = 0;
    } else {
        report("cannot put the terminal back", describe(error));
    }
    return done;
}

// Whether the kernel stops us, as a background job, for touching the
// terminal: not when SIGTTOU is ignored or blocked.
bool stopped_in_background()
{
    struct sigaction ttou = {};
    sigset_t mask;
    return sigaction(SIGTTOU, nullptr, &ttou) == 0 &&
           ttou.sa_handler != SIG_IGN &&
           sigprocmask(SIG_BLOCK, nullptr, &mask) == 0 &&
           sigismember(&mask, SIGTTOU) == 0;
}

constexpr char cannot_set[] = "cannot set the terminal to take one key";

// With our signals held off: takes the settings, sets keypress mode made
// from them and marks both at once, so that a handler never sees one without
// the other. A failed set is marked changed too, since it may have changed
// part. Keypress mode hands over Ctrl+C, Ctrl+\ and Ctrl+Z as keys, for us
// to put the terminal back before the job gets their signal (or, with no job
// control, to end the pause by).
void take_and_set_keypress()
{
    if (get_terminal(given) != 0) {
        report(cannot_set, describe(errno));
        return;
    }
    keypress = given;
    keypress.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    keypress.c_cc[VMIN] = 1;
    keypress.c_cc[VTIME] = 0;
    const bool done = set_terminal(TCSANOW, keypress) == 0;
    const int error = errno;
    changed = 1;
    keyed = done ? 1 : 0;
    if (!done) {
        report(cannot_set, describe(error));
    }
}

// Keypress mode, set as the foreground job only, from the settings it has
// then. In the background the terminal is the shell's, perhaps in its line
// editor's mode, and must not be taken for ours. Asking to wait for output
// to drain changes nothing, but the kernel stops a background job for it
// (SIGTTOU) until `fg`; a signal meanwhile finds nothing changed. Where it
// would not stop us, no wait can end, and we say so instead.
void enter_keypress()
{
    const sigset_t held = caught_set();
    sigset_t before;
    for (;;) {
        if (job_control && tcdrain(STDIN_FILENO) != 0) {
            if (errno == EINTR) {
                continue;
            }
            report(cannot_set, describe(errno));
            return;
        }
        static_cast<void>(sigprocmask(SIG_BLOCK, &held, &before));
        const bool foreground = in_foreground();
        if (foreground) {
            take_and_set_keypress();
        }
        static_cast<void>(sigprocmask(SIG_SETMASK, &before, nullptr));
        if (foreground) {
            return;
        }
        // Sent to the background since, or never to be let in.
        if (!job_control || !stopped_in_background()) {
            report(cannot_set, "not the foreground job");
            return;
        }
    }
}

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
// end us, or stop us until `fg`, after which we wait again as before. A stop
// discards no input: the shell may already be reading it. Handlers run only
// while we wait for the key (and the foreground before it). A PID
// namespace's first process outlives its own signal: it ends all the same.
void on_signal(int sig)
{
    const int saved_errno = errno;
    const bool was_keyed = keyed != 0;
    if (changed != 0) {
        static_cast<void>(restore(sig == SIGTSTP ? TCSANOW : TCSAFLUSH));
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    static_cast<void>(sigaction(sig, &dfl, nullptr));
    static_cast<void>(raise(sig));
    if (sig != SIGTSTP) {
        constexpr int ended_by_signal = 128; // as a shell tells it
        _exit(ended_by_signal + sig);
    }
    catch_signal(sig);
    if (was_keyed && changed == 0) {
        enter_keypress();
    }
    errno = saved_errno;
}

// Whether standard input is our controlling terminal, whose foreground the
// kernel moves us into.
bool controlling_terminal()
{
    return tcgetsid(STDIN_FILENO) == getsid(0) && !other_side;
}

void on_alarm(int /*sig*/) {}

// Reads what is there in keypress mode, once a wait says it is there, with
// our signals held. Another reader of the terminal may have taken it first:
// a timer then breaks off the read (EINTR), which would otherwise wait with
// our signals held for the next key.
ssize_t read_now(char *buffer, std::size_t size)
{
    constexpr suseconds_t break_off_us = 100000;
    itimerval once = {};
    once.it_value.tv_usec = break_off_us;
    static_cast<void>(setitimer(ITIMER_REAL, &once, nullptr));
    const ssize_t got = read(STDIN_FILENO, buffer, size);
    const int error = errno;
    const itimerval off = {};
    static_cast<void>(setitimer(ITIMER_REAL, &off, nullptr));
    errno = error;
    return got;
}

// Reads what is there, waiting for it also when standard input was left
// non-blocking: its flags belong to whoever shares it and stay as they are.
// Our signals are held but while we wait. In keypress mode they are let in
// only until the key is there (ppoll), so that once it is read no handler
// can undo it: the mode it was read in is the one keyed says. Otherwise they
// are let in for the read too, which may wait long for a line, or stop us
// until fg (SIGTTIN) before it takes anything of the shell's.
ssize_t read_waiting(char *buffer, std::size_t size, const sigset_t &open)
{
    for (;;) {
        ssize_t got = 0;
        if (keyed != 0) {
            pollfd input = {STDIN_FILENO, POLLIN, 0};
            if (ppoll(&input, 1, nullptr, &open) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return -1;
            }
            got = read_now(buffer, size);
        } else {
            sigset_t held;
            static_cast<void>(sigprocmask(SIG_SETMASK, &open, &held));
            got = read(STDIN_FILENO, buffer, size);
            const int error = errno;
            static_cast<void>(sigprocmask(SIG_SETMASK, &held, nullptr));
            errno = error;
        }
        if (got >= 0) {
            return got;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (ppoll(&input, 1, nullptr, &open) < 0 && errno != EINTR) {
            return -1;
        }
    }
}

long milliseconds_now()
{
    constexpr long ms_per_s = 1000;
    constexpr long ns_per_ms = 1000000;
    timespec now = {};
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &now));
    return (now.tv_sec * ms_per_s) + (now.tv_nsec / ns_per_ms);
}

// A key arrives whole, at once; a paste goes on arriving, in pieces as the
// terminal writes them. So if nothing follows the key, we end at once, and
// whatever is typed next is left to the shell. If more is already there,
// it is a paste: we take in everything that comes with no quiet gap of a
// quarter second, for five seconds at most, so that the restore discards
// it all rather than leave its tail to the shell to run.
void take_paste()
{
    constexpr int quiet_ms = 250;
    constexpr long longest_ms = 5000;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) {
        return;
    }
    const long end = milliseconds_now() + longest_ms;
    for (;;) {
        if ((input.revents & POLLIN) != 0) {
            constexpr std::size_t sink_size = 16384;
            static char sink[sink_size];
            const ssize_t got = read_now(sink, sizeof sink);
            // Nothing there after all: another reader took it, or a hangup.
            if (got == 0 || (got < 0 && errno != EINTR)) {
                return;
            }
        }
        const long left = end - milliseconds_now();
        if (left <= 0 ||
            poll(&input, 1,
                 left < quiet_ms ? static_cast<int>(left) : quiet_ms) == 0) {
            return;
        }
    }
}

// Whether the key, as its first byte, is the terminal's Ctrl+C, Ctrl+\ or
// Ctrl+Z, where the settings we found make those the job's signals: that
// signal, or 0.
int signal_of(char key)
{
    if (!job_control || (given.c_lflag & ISIG) == 0) {
        return 0;
    }
    constexpr struct {
        int slot;
        int sig;
    } keys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
    for (const auto &one : keys) {
        const cc_t special = given.c_cc[one.slot];
        if (special != _POSIX_VDISABLE && static_cast<char>(special) == key) {
            return one.sig;
        }
    }
    return 0;
}

// What the terminal would have done for that key, but with the terminal put
// back first, so that the shell never finds keypress mode once the job has
// stopped or ended: the job gets the signal, we end by it or stop until
// `fg` (or go on, where it is ignored), and then wait for a key again.
void signal_job(int sig, const sigset_t &open)
{
    static_cast<void>(restore(sig == SIGTSTP ? TCSANOW : TCSAFLUSH));
    static_cast<void>(kill(0, sig));
    sigset_t held;
    static_cast<void>(sigprocmask(SIG_SETMASK, &open, &held));
    static_cast<void>(sigprocmask(SIG_SETMASK, &held, nullptr));
    enter_keypress();
}

// Takes standard input, a terminal that tells its settings, for the wait:
// our signals caught, keypress mode set where it may be. False where we
// cannot wait at all, said on one line.
bool take_terminal()
{
    unsigned int number = 0;
    other_side = ioctl(STDIN_FILENO, TIOCGPTN, &number) == 0;
    const bool first = getpid() == 1;
    job_control = controlling_terminal() && !first;
    // A namespace's first process, on a terminal that controls it, cannot
    // tell its job's foreground from another's (neither is in its
    // namespace), and any wait for it would never end.
    const pid_t owner = first && !other_side ? tcgetpgrp(STDIN_FILENO) : -1;
    if (owner == 0 || (owner > 0 && owner != getpgrp())) {
        report(cannot_set,
               "the first process of a PID namespace has no job control");
        return false;
    }
    // Waiting on a terminal that does not control us, with no job to end us
    // along with it: we end when whoever started us does.
    if (!job_control) {
        static_cast<void>(prctl(PR_SET_PDEATHSIG, SIGHUP));
    }
    struct sigaction alarm = {};
    alarm.sa_handler = on_alarm;
    static_cast<void>(sigemptyset(&alarm.sa_mask));
    static_cast<void>(sigaction(SIGALRM, &alarm, nullptr));
    sigset_t timer;
    static_cast<void>(sigemptyset(&timer));
    static_cast<void>(sigaddset(&timer, SIGALRM));
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &timer, nullptr));
    for (const int sig : caught) {
        // A signal we were started with ignored (nohup, a background job)
        // stays ignored.
        struct sigaction start = {};
        if (sigaction(sig, nullptr, &start) == 0 &&
            start.sa_handler != SIG_IGN) {
            catch_signal(sig);
        }
    }
    enter_keypress();
    return true;
}

// Waits for the key: what the last read returned (0 at the end of the
// input), and in by_key whether it ended the wait as a key does. A key may
// send several bytes at once (arrows, function keys, UTF-8): one read takes
// all of them. Anything but a terminal gives up one byte only; a terminal
// not in keypress mode, a whole line.
ssize_t read_key(bool terminal, const sigset_t &open, bool &by_key)
{
    constexpr std::size_t longest_key = 64;
    char key[longest_key];
    for (;;) {
        const ssize_t got = read_waiting(key, terminal ? sizeof key : 1, open);
        if (got <= 0) {
            by_key = !terminal || keyed != 0;
            return got;
        }
        if (keyed != 0) {
            const int sig = signal_of(key[0]);
            if (sig == 0) {
                by_key = true;
                return got;
            }
            signal_job(sig, open);
        } else if (!terminal || key[got - 1] == '\n') {
            by_key = !terminal;
            return got;
        }
    }
}

} // namespace

int main()
{
    static constexpr char prompt[] = "Press any key to continue . . . ";
    // A prompt that cannot be written (closed, full, reader gone) still
    // leaves the wait to do.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    write_all(STDOUT_FILENO, prompt, sizeof prompt - 1);

    // Asked only whether it is a terminal: from the background it may answer
    // with another program's settings.
    termios asked = {};
    const int found = get_terminal(asked);
    // Anything but "not a terminal" or "no input at all" is a terminal that
    // will not tell us its settings, so cannot be set to take one key.
    const bool terminal = found == 0 || (errno != ENOTTY && errno != EBADF);
    if (found == 0) {
        if (!take_terminal()) {
            return 1;
        }
    } else if (terminal) {
        report(cannot_set, std::strerror(errno));
    }

    // From here on our signals wait until the next wait for input, and
    // after the key they wait for good: nothing undoes the key.
    const sigset_t held = caught_set();
    sigset_t open;
    static_cast<void>(sigprocmask(SIG_BLOCK, &held, &open));

    bool by_key = false;
    const ssize_t got = read_key(terminal, open, by_key);
    const int read_errno = errno;
    if (got > 0 && changed != 0) {
        take_paste();
    }

    // A line is not a key: that is a failure, though we waited.
    int status = by_key ? 0 : 1;
    if (changed != 0 && !restore(TCSAFLUSH)) {
        status = 1;
    }
    if (got < 0) {
        report("cannot read standard input", std::strerror(read_errno));
        return 1;
    }
    write_all(STDOUT_FILENO, "\n", 1);
    return status;
}
