// SPDX-FileCopyrightText: 2026 The hello authors
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace
{

termios given;        // the terminal as we found it, as its foreground job
termios keypress;     // what we set it to, made from given
bool changed = false; // the terminal may differ from given
bool keyed = false;   // it takes one key at a time

// Whether job control reaches us on this terminal: it is our controlling
// terminal, and we are not a PID namespace's first process, which the
// kernel never stops and which its own signals left to their default
// never end. Only then can a wait for the foreground end, and only then are
// Ctrl+C, Ctrl+\ and Ctrl+Z the job's signals rather than keys.
bool job_control = false;

// Whether standard input is the master side of a pseudo-terminal, whose
// settings and foreground are its other side's programs', never ours. Its
// foreground cannot be compared with our process group, which reads as 0
// in a PID namespace that does not hold it.
bool other_side = false;

// Whether our process group can be told from the terminal's foreground: it
// reads as 0 where it lies outside our PID namespace, as the foreground
// then does too. The kernel compares them all the same when we touch the
// terminal, and stops a background job for it.
bool comparable = true;

// Whether the kernel stops us, as a background job, for setting the
// terminal (SIGTTOU): not where that was ignored or blocked when we
// started.
bool ttou_stops = false;

bool catching = false; // our signals are caught, and held off but while we wait
sigset_t open_set;     // the mask we were started with, which our waits let in
struct sigaction caught_action = {};

// What came, one flag a signal, and whether any did. The handler does
// nothing else: the wait acts on them, in one place, once it has returned.
volatile std::sig_atomic_t arrived[NSIG] = {};
volatile std::sig_atomic_t any_arrived = 0;

void on_signal(int sig)
{
    arrived[sig] = 1;
    any_arrived = 1;
}

bool stops(int sig)
{
    return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

// Whether a signal's default ends or stops the program, and so whether we
// catch it, to put the terminal back first: all but those that cannot be
// caught and those whose default does neither.
bool ends_or_stops(int sig)
{
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// The C library's text for an error, as strerror gives it in the C locale,
// but without its buffer or locale.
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

// One line on standard error.
void report(const char *what, const char *why)
{
    for (const char *part : {"PAUSE: ", what, ": ", why, "\n"}) {
        write_all(STDERR_FILENO, part, std::strlen(part));
    }
}

// The same, naming a signal.
void report_signal(const char *what, int sig, int error)
{
    const char *name = sigabbrev_np(sig);
    for (const char *part :
         {"PAUSE: ", what, " SIG", name != nullptr ? name : "?", ": ",
          describe(error), "\n"}) {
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

// Sets the terminal once, with SIGTTOU let in where the kernel stops a
// background job for it: from there the set fails (EINTR) and changes
// nothing, and the wait acts on the SIGTTOU that came.
int set_letting_ttou_in(const termios &mode)
{
    sigset_t ttou;
    static_cast<void>(sigemptyset(&ttou));
    static_cast<void>(sigaddset(&ttou, SIGTTOU));
    if (ttou_stops && sigprocmask(SIG_UNBLOCK, &ttou, nullptr) != 0) {
        return -1;
    }
    const int result = tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    const int error = errno;
    if (ttou_stops && sigprocmask(SIG_BLOCK, &ttou, nullptr) != 0) {
        return -1;
    }
    errno = error;
    return result;
}

enum class Foreground { yes, no, unknown };

// Whether we may treat the terminal as ours: as its foreground job, or
// where it has no foreground for us, not being our controlling terminal:
// no job control applies. Unknown where process groups cannot be compared;
// a failure to read the foreground is left to the call that follows, which
// reports it.
Foreground foreground()
{
    if (other_side) {
        return Foreground::no;
    }
    if (!job_control) {
        return Foreground::yes;
    }
    if (!comparable) {
        return Foreground::unknown;
    }
    pid_t owner = -1;
    do {
        owner = tcgetpgrp(STDIN_FILENO);
    } while (owner < 0 && errno == EINTR);
    return owner < 0 || owner == getpgrp() ? Foreground::yes : Foreground::no;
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

// Puts back the settings we found, where they are still ours to put back;
// our signals are held throughout, SIGTTOU too, so that the kernel lets a
// background job do it. As the foreground job the terminal is ours. A stop
// of the whole job hands it to the shell, which may set its line editor's
// mode at once, before or after we get here: from the background, or where
// we cannot tell, we put it back only where it still holds our keypress
// mode, and from the background never discard what was typed, which is the
// shell's. With TCSAFLUSH, as the foreground job, whatever was typed or
// pasted and not read is discarded, so that it never reaches the next
// reader unseen.
bool restore(int when)
{
    bool done = false;
    const Foreground owner = foreground();
    if (owner == Foreground::yes) {
        done = set_terminal(when, given) == 0;
    } else {
        termios now;
        done = get_terminal(now) == 0 &&
               (!same_mode(now, keypress) ||
                set_terminal(owner == Foreground::no ? TCSANOW : when, given) ==
                    0);
    }
    const int error = errno;
    done = done || (error == EIO && hung_up());
    if (done) {
        changed = false;
        keyed = false;
    } else {
        report("cannot put the terminal back", describe(error));
    }
    return done;
}

bool catch_signal(int sig)
{
    if (sigaction(sig, &caught_action, nullptr) != 0) {
        report_signal("cannot catch", sig, errno);
        return false;
    }
    return true;
}

// What the signal would have done, with the terminal put back first: end
// us, or stop us until `fg`. A stop discards no input: the shell may
// already be reading it. A PID namespace's first process outlives its own
// signal: it ends all the same. Whether keypress mode is to be set again.
bool take(int sig)
{
    const bool was_keyed = keyed;
    if (changed) {
        static_cast<void>(restore(stops(sig) ? TCSANOW : TCSAFLUSH));
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigset_t one;
    static_cast<void>(sigemptyset(&one));
    static_cast<void>(sigaddset(&one, sig));
    if (sigaction(sig, &dfl, nullptr) == 0 && raise(sig) == 0) {
        // Held until here: it ends or stops us as it unblocks.
        static_cast<void>(sigprocmask(SIG_UNBLOCK, &one, nullptr));
    }
    if (!stops(sig)) {
        constexpr int ended_by_signal = 128; // as a shell tells it
        _exit(ended_by_signal + sig);
    }
    // Continued: held off again, and caught again.
    if (sigprocmask(SIG_BLOCK, &one, nullptr) != 0) {
        report_signal("cannot hold off", sig, errno);
    }
    static_cast<void>(catch_signal(sig));
    return was_keyed && !changed;
}

// Where no job control reaches us, the kernel tells us with a signal of our
// own, caught whatever it was at start, that our parent has ended; sent
// while our parent lives, it is any other signal.
bool parent_watched = false;
bool own_ignored = false;
pid_t started_by = 0; // our parent when we started

int parent_ended() { return SIGRTMAX; }

bool orphaned();

// Ends as a hangup would (a shell tells the status alike), the terminal put
// back, also where SIGHUP was ignored at start.
[[noreturn]] void end_as_hung_up()
{
    if (changed) {
        static_cast<void>(restore(TCSAFLUSH));
    }
    constexpr int ended_by_signal = 128;
    _exit(ended_by_signal + SIGHUP);
}

// Whether the signal that came is our own, and so done with: the end of
// our parent, or where it lives, one sent while ignored at start.
bool parent_told(int sig)
{
    if (!parent_watched || sig != parent_ended()) {
        return false;
    }
    if (orphaned()) {
        end_as_hung_up();
    }
    return own_ignored;
}

// Acts on every signal that came, ends before stops. Whether keypress mode
// is to be set again.
bool act()
{
    bool again = false;
    while (any_arrived != 0) {
        any_arrived = 0;
        for (const bool stopping : {false, true}) {
            for (int sig = 1; sig < NSIG; ++sig) {
                if (arrived[sig] == 0 || stops(sig) != stopping) {
                    continue;
                }
                arrived[sig] = 0;
                if (!parent_told(sig)) {
                    again = take(sig) || again;
                }
            }
        }
    }
    return again;
}

// Lets in whatever signal came while held off, and acts on it.
bool let_signals_in()
{
    sigset_t held;
    if (sigprocmask(SIG_SETMASK, &open_set, &held) == 0) {
        static_cast<void>(sigprocmask(SIG_SETMASK, &held, nullptr));
    }
    return act();
}

constexpr char cannot_set[] = "cannot set the terminal to take one key";

// Keypress mode, set as the foreground job only, from the settings it has
// then. In the background the terminal is the shell's, perhaps in its line
// editor's mode, and must not be taken for ours: the kernel stops us
// (SIGTTOU) for a set from there until `fg`, and a set of what is there
// already asks it whether we may, where we cannot tell. Where it would not
// stop us, no wait can end, and we say so instead. Keypress mode hands over
// Ctrl+C, Ctrl+\ and Ctrl+Z as keys: we send the job their signal, which
// puts the terminal back before it ends or stops us, as any signal does
// (with no job control they are keys like any other); and Ctrl+S and
// Ctrl+Q too: no flow control stops the output meanwhile.
void enter_keypress()
{
    for (;;) {
        static_cast<void>(let_signals_in());
        const Foreground owner = foreground();
        if (owner != Foreground::yes) {
            if (!job_control || !ttou_stops) {
                report(cannot_set, "not the foreground job");
                return;
            }
            termios now;
            if (get_terminal(now) != 0 || set_letting_ttou_in(now) != 0) {
                if (errno == EINTR) {
                    continue; // stopped until fg, or interrupted
                }
                report(cannot_set, describe(errno));
                return;
            }
        }
        if (get_terminal(given) != 0) {
            report(cannot_set, describe(errno));
            return;
        }
        keypress = given;
        keypress.c_iflag &= ~static_cast<tcflag_t>(IXON);
        keypress.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        keypress.c_cc[VMIN] = 1;
        keypress.c_cc[VTIME] = 0;
        const int result = set_letting_ttou_in(keypress);
        const int error = errno;
        if (result == 0) {
            changed = true;
            keyed = true;
            return;
        }
        if (error != EINTR) {
            // It may have changed part.
            changed = true;
            report(cannot_set, describe(error));
            return;
        }
    }
}

// Whether standard input is our controlling terminal, whose foreground the
// kernel moves us into.
bool controlling_terminal()
{
    return tcgetsid(STDIN_FILENO) == getsid(0) && !other_side;
}

// Reads once, our signals let in meanwhile where we catch them, unless one
// came already: then it is acted on first, and nothing read (EINTR).
// Not closed: a signal that comes after that check, before the read waits
// in the kernel, is acted on only once the read returns. Where the wait
// before it said input was there, the read returns at once with it; only
// where another reader of the terminal took that input meanwhile does the
// signal wait for the next key.
ssize_t read_once(char *buffer, std::size_t size)
{
    if (!catching) {
        return read(STDIN_FILENO, buffer, size);
    }
    sigset_t held;
    static_cast<void>(sigprocmask(SIG_SETMASK, &open_set, &held));
    ssize_t got = -1;
    int error = EINTR;
    if (any_arrived == 0) {
        got = read(STDIN_FILENO, buffer, size);
        error = errno;
    }
    static_cast<void>(sigprocmask(SIG_SETMASK, &held, nullptr));
    errno = error;
    return got;
}

// Waits for input, our signals let in meanwhile (ppoll), and reads what is
// there, also when standard input was left non-blocking: its flags belong
// to whoever shares it and stay as they are. The read lets them in too: it
// waits on where another reader of the terminal took the key first, and a
// line may take long, or stop us until fg (SIGTTIN) before it takes
// anything of the shell's. Each signal is acted on once the wait or read it
// broke off has returned. Off a terminal our signals keep their defaults:
// the read alone waits.
ssize_t read_waiting(char *buffer, std::size_t size)
{
    for (;;) {
        if (catching && act()) {
            enter_keypress();
        }
        // Reading a line from the background stops us at once (SIGTTIN),
        // before anything is there; a wait for it would not.
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const bool wait_first = catching && (keyed || !job_control ||
                                             foreground() == Foreground::yes);
        if (wait_first && ppoll(&input, 1, nullptr, &open_set) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        const ssize_t got = read_once(buffer, size);
        const int error = errno;
        if (got >= 0) {
            return got;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!catching) {
                static_cast<void>(poll(&input, 1, -1));
            }
        } else if (error != EINTR) {
            errno = error;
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

// The length of one UTF-8 character at text, as its first byte says, or 0.
std::size_t character_length(const unsigned char *text, std::size_t size)
{
    constexpr unsigned char two = 0xc0;
    constexpr unsigned char three = 0xe0;
    constexpr unsigned char four = 0xf0;
    constexpr unsigned char beyond = 0xf8;
    constexpr unsigned char continuation = 0x80;
    constexpr unsigned char continuation_mask = 0xc0;
    const unsigned char lead = text[0];
    std::size_t length = 1;
    if (lead >= two && lead < three) {
        length = 2;
    } else if (lead >= three && lead < four) {
        length = 3;
    } else if (lead >= four && lead < beyond) {
        length = 4;
    }
    if (length > size) {
        return 0;
    }
    for (std::size_t at = 1; at < length; ++at) {
        if ((text[at] & continuation_mask) != continuation) {
            return 0;
        }
    }
    return length;
}

// Whether what one read took is one key: one character, or one escape
// sequence (an arrow, a function key: ESC [ ... final, ESC O x), or either
// after ESC (Alt or Meta held).
bool one_key(const unsigned char *text, std::size_t size)
{
    constexpr unsigned char escape = 0x1b;
    if (size > 1 && text[0] == escape) {
        ++text;
        --size;
        if (text[0] == escape) {
            return one_key(text, size);
        }
        if (size > 1 && text[0] == '[') {
            constexpr unsigned char first_final = 0x40;
            constexpr unsigned char last_final = 0x7e;
            std::size_t end = 1;
            while (end < size &&
                   (text[end] < first_final || text[end] > last_final)) {
                ++end;
            }
            return end == size - 1;
        }
        if (size > 1 && text[0] == 'O') {
            return size == 2;
        }
    }
    return character_length(text, size) == size;
}

// A key arrives whole, at once; a paste goes on arriving, in pieces as the
// terminal writes them. So a first read of more than one key is a paste,
// and so is a key with more already there after it; a key alone ends the
// pause at once, and whatever is typed next is left to the shell. A paste
// is taken in, everything that comes with no quiet gap of a quarter second,
// for five seconds at most, so that the restore discards it all rather
// than leave its tail to the shell to run. Our signals are held: each read
// takes only what is there, and waits for nothing.
void take_paste(const char *first, std::size_t size)
{
    constexpr int quiet_ms = 250;
    constexpr long longest_ms = 5000;
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (one_key(reinterpret_cast<const unsigned char *>(first), size) &&
        poll(&input, 1, 0) <= 0) {
        return;
    }
    const long end = milliseconds_now() + longest_ms;
    for (;;) {
        if ((input.revents & POLLHUP) != 0) {
            return;
        }
        int there = 0;
        if ((input.revents & POLLIN) != 0 &&
            ioctl(STDIN_FILENO, FIONREAD, &there) == 0 && there > 0) {
            constexpr std::size_t sink_size = 16384;
            static char sink[sink_size];
            const auto size_there = static_cast<std::size_t>(there);
            if (read(STDIN_FILENO, sink,
                     size_there < sizeof sink ? size_there : sizeof sink) < 0 &&
                errno != EINTR && errno != EAGAIN) {
                return;
            }
        }
        const long left = end - milliseconds_now();
        input.revents = 0;
        if (left <= 0 ||
            poll(&input, 1,
                 left < quiet_ms ? static_cast<int>(left) : quiet_ms) == 0) {
            return;
        }
    }
}

// Whether the key, a byte alone, is the terminal's Ctrl+C, Ctrl+\ or
// Ctrl+Z, where the settings we found make those the job's signals: that
// signal, or 0.
int signal_of(const char *key, ssize_t size)
{
    if (size != 1 || !job_control || (given.c_lflag & ISIG) == 0) {
        return 0;
    }
    constexpr struct {
        int slot;
        int sig;
    } keys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
    for (const auto &one : keys) {
        const cc_t special = given.c_cc[one.slot];
        if (special != _POSIX_VDISABLE &&
            static_cast<char>(special) == key[0]) {
            return one.sig;
        }
    }
    return 0;
}

// What /proc says of a process: its session and controlling terminal,
// which come after its name, state, parent and process group. False where
// it cannot say, or says it of another PID namespace than ours.
struct Status {
    long session = 0;
    long terminal = 0;
};

bool status_of(pid_t pid, Status &status)
{
    constexpr int decimal = 10;
    constexpr std::size_t longest = 1024;
    char text[longest];
    // /proc/self names us as the namespace /proc belongs to numbers us.
    const ssize_t own = readlink("/proc/self", text, sizeof text - 1);
    if (own <= 0) {
        return false;
    }
    text[own] = '\0';
    if (std::strtol(text, nullptr, decimal) != getpid()) {
        return false;
    }
    // "/proc/" PID "/stat", the number's digits written from the end.
    constexpr std::size_t path_size = 32;
    char path[path_size] = "/proc/";
    char digits[path_size];
    std::size_t count = 0;
    for (auto left = static_cast<unsigned long>(pid); count == 0 || left > 0;
         left /= decimal) {
        digits[count++] = static_cast<char>('0' + (left % decimal));
    }
    std::size_t length = std::strlen(path);
    while (count > 0) {
        path[length++] = digits[--count];
    }
    std::memcpy(path + length, "/stat", sizeof "/stat");
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const ssize_t got = read(file, text, sizeof text - 1);
    static_cast<void>(close(file));
    if (got <= 0) {
        return false;
    }
    text[got] = '\0';
    const char *field = std::strrchr(text, ')');
    constexpr int before_session = 4;
    for (int skipped = 0; field != nullptr && skipped < before_session;
         ++skipped) {
        field = std::strchr(field + 1, ' ');
    }
    if (field == nullptr) {
        return false;
    }
    char *end = nullptr;
    status.session = std::strtol(field + 1, &end, decimal);
    if (end == field + 1 || *end != ' ') {
        return false;
    }
    field = end;
    status.terminal = std::strtol(field + 1, &end, decimal);
    return end != field + 1 && *end == ' ';
}

// Whether the terminal numbered by the kernel's old encoding of a device
// number (minor's high bits above major's) is our terminal.
bool is_our_terminal(long encoded)
{
    const auto number = static_cast<unsigned long>(encoded);
    struct stat own = {};
    constexpr unsigned long low_minor = 0xff;
    constexpr unsigned long major_bits = 0xfff;
    constexpr unsigned long high_minor = 0xfff00;
    constexpr int major_shift = 8;
    constexpr int high_minor_shift = 12;
    return fstat(STDIN_FILENO, &own) == 0 &&
           major(own.st_rdev) == ((number >> major_shift) & major_bits) &&
           minor(own.st_rdev) == ((number & low_minor) |
                                  ((number >> high_minor_shift) & high_minor));
}

// Whether whoever started us has ended: our parent is another than the one
// we started with, or one that took us in when ours ended, before we could
// ask to be told (PID 1, or a subreaper such as systemd --user or a shell
// made one). Who started us shares our session (sh -c), or our terminal
// as a job on it (setsid -w, su); what takes us in has another terminal or
// none, or is our terminal's own first process, the shell that holds it,
// which never runs us off it but through a job. Where /proc cannot say, or
// we read the master side of a pseudo-terminal, which is no process's
// controlling terminal, PID 1 alone counts as having taken us in.
bool orphaned()
{
    const pid_t now = getppid();
    if (now != started_by) {
        return true;
    }
    Status parent;
    if (other_side || !status_of(now, parent)) {
        return now == 1;
    }
    if (parent.session != 0 && parent.session == getsid(0)) {
        return false;
    }
    return !is_our_terminal(parent.terminal) || parent.session == now;
}

// Takes standard input, a terminal that tells its settings, for the wait:
// our signals caught and held off but while we wait, keypress mode set
// where it may be. False where we cannot wait at all, said on one line.
bool take_terminal()
{
    unsigned int number = 0;
    other_side = ioctl(STDIN_FILENO, TIOCGPTN, &number) == 0;
    const bool first = getpid() == 1;
    job_control = controlling_terminal() && !first;
    comparable = getpgrp() != 0;
    // A namespace's first process, on a terminal that controls it, cannot
    // tell its job's foreground from another's (neither is in its
    // namespace), and any wait for it would never end.
    const pid_t owner = first && !other_side ? tcgetpgrp(STDIN_FILENO) : -1;
    if (owner == 0 || (owner > 0 && owner != getpgrp())) {
        report(cannot_set,
               "the first process of a PID namespace has no job control");
        return false;
    }
    sigset_t all;
    static_cast<void>(sigfillset(&all));
    if (sigprocmask(SIG_BLOCK, &all, &open_set) != 0) {
        report("cannot hold off its signals", describe(errno));
        return false;
    }
    catching = true;
    caught_action.sa_handler = on_signal;
    static_cast<void>(sigfillset(&caught_action.sa_mask));
    struct sigaction ttou = {};
    ttou_stops = sigaction(SIGTTOU, nullptr, &ttou) == 0 &&
                 ttou.sa_handler != SIG_IGN &&
                 sigismember(&open_set, SIGTTOU) == 0;
    for (int sig = 1; sig < NSIG; ++sig) {
        // A signal we were started with ignored (nohup, a background job)
        // stays ignored; one that may not be caught (the C library's own)
        // answers no query.
        struct sigaction start = {};
        if (!ends_or_stops(sig) || sigaction(sig, nullptr, &start) != 0) {
            continue;
        }
        const bool ignored = start.sa_handler == SIG_IGN;
        const bool own = sig == parent_ended() && !job_control;
        if (own) {
            own_ignored = ignored;
        }
        if (ignored && !own) {
            continue;
        }
        if (!catch_signal(sig)) {
            return false;
        }
    }
    // Waiting on a terminal that does not control us, with no job to end us
    // along with it: we end when whoever started us does, as by a hangup,
    // told by a signal of our own, which no SIGHUP ignored keeps from us.
    if (!job_control) {
        parent_watched = true;
        if (prctl(PR_SET_PDEATHSIG, parent_ended()) != 0) {
            report("cannot ask to end with its parent", describe(errno));
            return false;
        }
        if (orphaned()) {
            end_as_hung_up();
        }
    }
    enter_keypress();
    return true;
}

// Waits for the key: what the last read returned (0 at the end of the
// input), and in by_key whether it ended the wait as a key does. A key may
// send several bytes at once (arrows, function keys, UTF-8): one read takes
// all of them. Anything but a terminal gives up one byte only; a terminal
// not in keypress mode, a whole line. A signal key sends its signal to the
// job, ourselves included, and the wait acts on it as on any other.
ssize_t read_key(bool terminal, char *key, std::size_t size, bool &by_key)
{
    for (;;) {
        const ssize_t got = read_waiting(key, terminal ? size : 1);
        if (got <= 0) {
            by_key = !terminal || keyed;
            return got;
        }
        if (keyed) {
            const int sig = signal_of(key, got);
            if (sig == 0) {
                by_key = true;
                return got;
            }
            static_cast<void>(kill(0, sig));
        } else if (!terminal || key[got - 1] == '\n') {
            by_key = !terminal;
            return got;
        }
    }
}

} // namespace

int main()
{
    started_by = getppid();
    static constexpr char prompt[] = "Press any key to continue . . . ";
    // A prompt that cannot be written (closed, full, reader gone) still
    // leaves the wait to do.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        report_signal("cannot ignore", SIGPIPE, errno);
        return 1;
    }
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

    // After the key our signals wait for good: nothing undoes the key.
    constexpr std::size_t longest_key = 64;
    char key[longest_key];
    bool by_key = false;
    const ssize_t got = read_key(terminal, key, sizeof key, by_key);
    const int read_errno = errno;
    if (got > 0 && keyed) {
        take_paste(key, static_cast<std::size_t>(got));
    }

    // A line is not a key: that is a failure, though we waited.
    int status = by_key ? 0 : 1;
    if (changed && !restore(TCSAFLUSH)) {
        status = 1;
    }
    if (got < 0) {
        report("cannot read standard input", std::strerror(read_errno));
        return 1;
    }
    write_all(STDOUT_FILENO, "\n", 1);
    return status;
}
