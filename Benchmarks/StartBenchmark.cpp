// The time from exec to the first painted frame, as the X server sees it: the Panel, against the
// simulated Kestrel installed in a Windows root of its own, and a minimal X11 program that maps a
// window and paints it once, each started ten times (or as often as asked) on a private Xvfb, one
// after the other in the same way. Prints every start, the medians and their ratio.
//
//   StartBenchmark PANEL LINKBAY_INSTALL [STARTS]
//
// A frame counts as painted when the first top-level window the program maps (an input-output
// window of 50 x 50 or more) holds more than one colour: the server clears a new window to its
// black background, and both programs draw more than one colour in their first frame. The
// window's pixels are read back from the server a millisecond apart until then.
//
// Not a Google Benchmark program and not run by CI: it starts X servers and programs.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* MinimalMode = "--minimal-x11";
constexpr int DefaultStarts = 10;
constexpr auto StartLimit = std::chrono::seconds(20);

// The minimal program: a window mapped, and once exposed a grey rectangle on its black ground.
int RunMinimalProgram() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 400, 300, 0,
                                            BlackPixel(display, screen), BlackPixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != Expose);
  const GC gc = XCreateGC(display, window, 0, nullptr);
  XSetForeground(display, gc, 0x808080);
  XFillRectangle(display, window, gc, 20, 20, 200, 100);
  XSync(display, False);
  // Stays until it is ended, as the Panel does.
  pause();
  return 0;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  const pid_t child = fork();
  if (child != 0) return child;
  for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

void End(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Xvfb on the first free display, with a black root; its display name, empty on failure.
std::string StartXvfb(pid_t& server) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  server = fork();
  if (server == 0) {
    close(pipeEnds[0]);
    const std::string fd = std::to_string(pipeEnds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-br",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string number;
  char c = 0;
  while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeEnds[0]);
  return number.empty() ? std::string() : ":" + number;
}

bool WaitForEvent(Display* display, Clock::time_point deadline) {
  while (XPending(display) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    timeval timeout{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &timeout);
  }
  return true;
}

// Whether the window shows more than one colour; false when it cannot be read (gone, unmapped).
bool ShowsAFrame(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool painted = false;
  for (int y = 0; y < image->height && !painted; ++y) {
    for (int x = 0; x < image->width && !painted; ++x) painted = XGetPixel(image, x, y) != first;
  }
  XDestroyImage(image);
  return painted;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Milliseconds from the exec to the first painted frame of the program's first mapped window.
std::optional<double> TimeFirstFrame(const std::string& display, const std::vector<std::string>& arguments,
                                     std::vector<std::string> environment) {
  Display* watcher = XOpenDisplay(display.c_str());
  if (watcher == nullptr) return std::nullopt;
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
  XSync(watcher, False);
  environment.push_back("DISPLAY=" + display);
  const Clock::time_point start = Clock::now();
  const pid_t child = Spawn(arguments, environment);
  const Clock::time_point deadline = start + StartLimit;
  std::optional<double> elapsed;
  Window target = 0;
  while (target == 0 && WaitForEvent(watcher, deadline)) {
    XEvent event;
    XNextEvent(watcher, &event);
    if (event.type != MapNotify || event.xmap.override_redirect) continue;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(watcher, event.xmap.window, &attributes) && attributes.c_class == InputOutput &&
        attributes.width >= 50 && attributes.height >= 50) {
      target = event.xmap.window;
    }
  }
  while (target != 0 && Clock::now() < deadline) {
    if (ShowsAFrame(watcher, target)) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  End(child);
  XCloseDisplay(watcher);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], MinimalMode) == 0) return RunMinimalProgram();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PANEL LINKBAY_INSTALL [STARTS]\n", argv[0]);
    return 2;
  }
  const std::string panel = argv[1];
  const std::string install = argv[2];
  const int starts = argc > 3 ? std::max(1, std::atoi(argv[3])) : DefaultStarts;
  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("kestrel-start-" + std::to_string(getpid()));
  std::filesystem::create_directories(work / "windows");
  const std::string root = "KESTREL_WIN32_ROOT=" + (work / "windows").string();
  {
    const pid_t installer = Spawn({install}, {root});
    int status = 0;
    waitpid(installer, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", install.c_str());
      return 1;
    }
  }
  pid_t server = 0;
  const std::string display = StartXvfb(server);
  if (display.empty()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<double> minimal;
  std::vector<double> panelTimes;
  // Alternating, so that a busy spell of the machine falls on both alike.
  for (int run = 0; run < starts; ++run) {
    const std::filesystem::path state = work / ("state-" + std::to_string(run));
    std::filesystem::create_directories(state);
    const std::optional<double> x11 = TimeFirstFrame(display, {self, MinimalMode}, {});
    const std::optional<double> own =
        TimeFirstFrame(display, {panel}, {root, "KESTREL_STATE_DIR=" + state.string()});
    std::printf("start %2d: minimal X11 %8.1f ms, Panel %8.1f ms\n", run + 1, x11.value_or(-1), own.value_or(-1));
    if (x11) minimal.push_back(*x11);
    if (own) panelTimes.push_back(*own);
  }
  End(server);
  std::filesystem::remove_all(work);
  if (minimal.empty() || panelTimes.empty()) {
    std::fprintf(stderr, "no painted frame seen\n");
    return 1;
  }
  const double x11Median = Median(minimal);
  const double panelMedian = Median(panelTimes);
  std::printf("\nfirst painted frame, median of %zu: minimal X11 %.1f ms, Panel %.1f ms, ratio Panel / X11 %.2f\n",
              std::min(minimal.size(), panelTimes.size()), x11Median, panelMedian, panelMedian / x11Median);
  return 0;
}
