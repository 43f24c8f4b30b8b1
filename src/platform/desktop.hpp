#pragma once
// The desktop facilities the application needs, as small interfaces. The application
// decides everything (order of steps, texts, fallbacks); a backend only carries out these
// requests and converts native errors to text. A recording fake drives the tests.
//
// Threads: each interface and each of Desktop's calls says where it may be called. "UI
// thread" calls touch the window system's objects, which belong to the thread that runs the
// event loop; debug builds of every desktop check them and abort on a call from another
// thread (ui_thread_check.hpp). "Any thread" calls marshal or lock on their own. Handlers
// that the application installs are always called on the UI thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/accelerator.hpp"
#include "core/catalogue.hpp"
#include "core/placement.hpp"
#include "core/result.hpp"

namespace charvex::platform {

struct PointerPosition {
  double x = 0;
  double y = 0;
};

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The panel window's requests. Coordinates and sizes are physical pixels. UI thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual Result<bool> is_visible() = 0;
  virtual Result<WindowSize> outer_size() = 0;
  // Moves the outer top-left corner without resizing, activating or restacking.
  virtual Status set_position(IntPoint position) = 0;
  // A focusable window may become active; a non-focusable one does not.
  virtual Status show() = 0;
  virtual Status hide() = 0;
  // Makes the window the active foreground window with the keyboard focus, even when
  // another application is in front.
  virtual Status give_focus() = 0;
  // Non-focusable: a palette that can be shown and clicked without taking the focus.
  virtual Status set_focusable(bool focusable) = 0;
};

enum class WindowEvent { close_requested, focus_lost, other };

// What the application answers to a window event.
enum class CloseReply { allow, refuse };

// Monitors and the pointer, in physical pixels of the virtual screen. UI thread.
class Screen {
 public:
  virtual ~Screen() = default;
  virtual Result<PointerPosition> pointer_position() = 0;
  // The monitor containing the point, or nothing when no monitor does.
  virtual Result<std::optional<MonitorBounds>> monitor_at(IntPoint point) = 0;
  virtual Result<std::optional<MonitorBounds>> primary_monitor() = 0;
};

enum class HotkeyState { pressed, released };

// The system-wide hotkey. Presses and releases of the registered combination go to the
// handler installed with Desktop::set_hotkey_handler; holding the keys does not repeat.
// UI thread.
class HotkeyFacility {
 public:
  virtual ~HotkeyFacility() = default;
  virtual Status register_hotkey(const KeyCombination& combination) = 0;
  virtual Status unregister_hotkey(const KeyCombination& combination) = 0;
  // Where a combination is held by the keys that type its key, the facility moves it by
  // itself when the keyboard layout changes. A registered combination that no key of the
  // new layout can carry is reported here once, with the facility's error text, and stays
  // registered: it works again on a layout that has its key. Systems that register by a
  // fixed key never report.
  virtual void set_lost_handler(
      std::function<void(const KeyCombination&, const std::string&)> handler) {
    (void)handler;
  }
  // The text that pressing the combination types on the active keyboard layout, if any.
  // On Windows Ctrl+Alt is also AltGr: Ctrl+Alt+U is AltGr+U, which types ū on the Polish
  // programmers' layout, and holding it as the hotkey takes that character away. Nothing
  // where the combination types nothing, and where the system grabs combinations with
  // their real modifiers (X11, where AltGr is a modifier of its own).
  virtual std::optional<std::string> typed_text(const KeyCombination& combination) {
    (void)combination;
    return std::nullopt;
  }
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::down;
};

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  // A check item, and whether it is ticked; nothing: a plain item.
  std::optional<bool> checked;
};

struct TrayIconSpec {
  // The 32 x 32 RGBA icon, as the bytes of a PNG file.
  std::span<const unsigned char> png;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const TrayEvent&)> on_tray_event;
  std::function<void(const std::string& id)> on_menu_event;
  // Whether some tray shows the icon: called once it is known, which may be a moment
  // after build() (trays answer over D-Bus or X), and again at every change.
  std::function<void(bool shown)> on_shown;
};

// UI thread; its handlers are called there too.
class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon at once; it stays until the process ends.
  virtual Status build(TrayIconSpec spec) = 0;
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  // Ticks or unticks a check item of the menu.
  virtual Status set_checked(const std::string& id, bool checked) = 0;
};

// A message to the user outside the panel, about a failure they must know about and can act
// on. The application writes the texts; a backend shows them as its system shows such
// messages.
struct Notification {
  enum class Severity { warning, error };
  std::string title;
  std::string body;  // one sentence that says what to do
  Severity severity = Severity::warning;
};

enum class KeyDirection { press, release, click };

// Keys pressed by their name, wherever the keyboard layout puts them.
enum class NamedKey { control, shift, insert };

// What the window system calls a kind of window. X11: the two strings of WM_CLASS, the
// instance and the class ("xterm", "XTerm"); Windows: the window class's name, in `name`.
struct WindowClass {
  std::string instance;
  std::string name;
};

// A top-level window and the application it belongs to, as the system names them. X11:
// the client window, its _NET_WM_PID and its client leader (WM_CLIENT_LEADER); Windows: the
// window's handle and its process id. 0 where the system does not tell.
struct FocusTarget {
  std::uint64_t window = 0;
  std::uint64_t process = 0;
  std::uint64_t leader = 0;
  bool operator==(const FocusTarget&) const = default;
};

enum class FocusHolder {
  nobody,  // no window, the root, or a focus that follows the pointer
  panel,   // the panel or a window around it (a window manager's frame)
  window,  // another window
};

struct FocusState {
  FocusHolder holder = FocusHolder::window;
  // The window that holds it, when `holder` is window and the system can name it.
  std::optional<FocusTarget> window;
  // Whether the window asked about still exists and can take the focus again (mapped,
  // not minimised).
  bool asked_exists = true;
};

// What the system says of a process's rights. Windows: its mandatory integrity level, the
// RID of its token's integrity SID (0x2000 medium, 0x3000 high, as a program run as
// administrator has); the system drops input sent to a process of a higher level (UIPI).
struct ProcessRights {
  std::string program;  // the executable's file name ("regedit.exe"); empty when unknown
  std::optional<std::uint32_t> integrity;  // nothing: the system cannot tell
};

// Synthesised keyboard input into whichever window has the focus. Created for one
// insertion and disposed at its end; disposing releases every key still held. Any thread
// (the insertion worker's), one thread per synthesiser.
class KeyboardSynthesiser {
 public:
  virtual ~KeyboardSynthesiser() = default;
  // Types the whole text, whatever the keyboard layout, and whatever modifier keys the
  // user holds meanwhile: they change none of the characters (where the system lets them
  // be let go for the typing and pressed again after it).
  virtual Status type_text(std::string_view utf8) = 0;
  virtual Status named_key(NamedKey key, KeyDirection direction) = 0;
  // The key that produces this character in the current layout (used with 'v').
  virtual Status character_key(char32_t character, KeyDirection direction) = 0;
  // Whether a modifier key (Shift, Control, Alt, Super...) is held down on the keyboard:
  // keys sent now would carry it. Locks (Caps Lock, Num Lock) do not count. Nothing is
  // held where the system cannot tell.
  virtual bool modifier_keys_held() { return false; }
};

// One form of a selection's contents, as its owner offered it.
struct ClipboardFormat {
  // The format's name: a MIME type ("text/html", "image/png", "text/uri-list") or the
  // system's own name ("UTF8_STRING"; on Windows a registered name, or "#" and the number
  // of a standard format).
  std::string target;
  // X11: the type the owner gave the data and its unit size in bits (8, 16 or 32), offered
  // again unchanged; unused elsewhere.
  std::string type;
  int unit_bits = 8;
  std::string bytes;
};

// Everything a selection held, to be offered again later.
struct ClipboardContents {
  std::vector<ClipboardFormat> formats;
  bool empty() const { return formats.empty(); }
};

// The format that a facility without a richer reading keeps: the text as UTF-8.
inline constexpr std::string_view plain_text_target = "text/plain;charset=utf-8";

// A system selection: the clipboard, or X's PRIMARY (see Desktop). Any thread: the
// insertion worker reads and writes it while the UI thread runs; a backend whose
// selections belong to the UI thread carries each request there and waits.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Nothing when the clipboard holds no text or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  virtual Status write_text(std::string_view utf8) = 0;
  // Writes text that is there for one paste and is taken away after it: where the system
  // keeps a clipboard history, shares the clipboard between devices or tells clipboard
  // monitors (Windows), the write is marked to stay out of all three. Elsewhere the same
  // as write_text.
  virtual Status write_paste_text(std::string_view utf8) { return write_text(utf8); }
  // Whether the clipboard still holds the text written last by this facility, unchanged:
  // nobody (no other program, no other part of this one) has put anything on it since.
  // False when nothing was written or the system cannot tell. On X11: this process still
  // owns CLIPBOARD with that offer; on Windows: the clipboard's sequence number has not
  // moved since the write.
  virtual bool holds_written_text() = 0;
  // Waits, at most `limit`, until a target has taken the text written last. Returns at
  // once where the system cannot tell.
  virtual void wait_until_taken(std::chrono::milliseconds limit) { (void)limit; }

  // Every format the owner offers, as far as they fit in `limit` bytes together: the text
  // formats first, then the others in the owner's order, each left out whole when it
  // would not fit. They come in the order to offer them again (on Windows the owner's,
  // which pasting programs may go by). Empty when the selection is empty or cannot be
  // read. Without a richer reading of its own, a facility keeps the text alone.
  virtual ClipboardContents read_all(std::size_t limit) {
    std::optional<std::string> text = read_text();
    if (!text || text->size() > limit) return {};
    return {{ClipboardFormat{std::string(plain_text_target), {}, 8, std::move(*text)}}};
  }
  // Offers the formats again, as a write of this facility (holds_written_text tells
  // whether they are still there). The system has seen them once already: where it keeps
  // a clipboard history, they do not go into it a second time. Without a richer writing,
  // only the text format.
  virtual Status write_all(const ClipboardContents& contents) {
    for (const ClipboardFormat& format : contents.formats) {
      if (format.target == plain_text_target) return write_text(format.bytes);
    }
    return Error{"nothing to offer that this clipboard can hold"};
  }
};

// One facility of the desktop and what carries it in this session, where the session
// decides (Linux on Wayland). The texts are the backend's names of its channels.
struct FacilityChannel {
  std::string facility;  // "hotkey", "typing", "clipboard", "panel placement"
  std::string channel;   // what carries it
  std::string advice;    // what the user can do about it, or empty
};

// A command call from the page, answered exactly once on the UI thread.
struct CommandReply {
  bool ok = true;
  std::string json;  // the result, or the error as a JSON string
};
using CommandHandler =
    std::function<void(const std::string& name, const std::string& args_json,
                       std::function<void(CommandReply)> reply)>;

class Desktop {
 public:
  virtual ~Desktop() = default;

  // UI thread, as the facilities they give. The panel window, or nothing before it is
  // made or once it was closed.
  virtual Window* panel() = 0;
  virtual Screen& screen() = 0;
  virtual HotkeyFacility& hotkeys() = 0;
  virtual Tray& tray() = 0;
  // Any thread, as the selections they give.
  virtual Clipboard& clipboard() = 0;
  // The selection that X terminals paste with Shift+Insert and the middle button
  // (PRIMARY), or nothing where the system has no such thing.
  virtual Clipboard* primary_selection() { return nullptr; }
  // Any thread. The class of the top-level window that has the keyboard focus, or nothing
  // when no window has it or the system cannot tell.
  virtual std::optional<WindowClass> focused_window_class() = 0;
  // Any thread. Who holds the keyboard focus, and whether `asked` (when given) still exists
  // and can take the focus again. Where the system cannot tell: some unnamed window, and
  // `asked` exists.
  virtual FocusState focus_state(const std::optional<FocusTarget>& asked) {
    (void)asked;
    return {};
  }
  // Any thread. The window of another application that the user had in front last, not
  // counting this program's windows (its web view's among them) nor the system's taskbar
  // and tray: where the user works while clicking the tray icon or a pinned panel. Nothing
  // where the system does not keep track.
  virtual std::optional<FocusTarget> last_active_window() { return std::nullopt; }
  // Any thread. Brings the window to the front with the keyboard focus, as far as the
  // system lets this program (Windows: while one of its windows is in front). Fails when
  // the window is gone, hidden or minimised, or stays behind; and where the window manager
  // alone decides which window is active.
  virtual Status activate_window(const FocusTarget& window) {
    (void)window;
    return Error{"the window manager gives the focus"};
  }
  // Any thread. The rights of a process, by its id, and those of this program.
  virtual ProcessRights process_rights(std::uint64_t process) {
    (void)process;
    return {};
  }
  virtual ProcessRights own_rights() { return {}; }
  // Any thread.
  virtual std::unique_ptr<KeyboardSynthesiser> create_synthesiser() = 0;

  // UI thread. Sends a named event with a JSON payload to the page.
  virtual Status emit(std::string_view event, std::string_view payload_json) = 0;

  // UI thread. Shows a notification where the system shows them (Windows: a balloon of the
  // tray icon; Linux: the desktop's notification server). Fails when there is nowhere to
  // show it now; where the system answers later (over D-Bus), a failure then goes unseen.
  virtual Status notify(const Notification& notification) {
    (void)notification;
    return Error{"this desktop shows no notifications"};
  }

  // Any thread: runs the work on the UI thread, in order.
  virtual void run_on_ui_thread(std::function<void()> work) = 0;
  // Any thread: runs the work on the shell's worker pool.
  virtual void run_in_background(std::function<void()> work) = 0;

  // Any thread, and slow (it may read every installed font): the code points that some
  // installed font can draw, as sorted, disjoint ranges. Nothing where the system cannot
  // tell; the page then draws every character as it comes.
  virtual Result<std::optional<std::vector<CodeRange>>> font_coverage() {
    return std::optional<std::vector<CodeRange>>{};
  }

  // Any thread. The folder of the application's own configuration ("dev.charvex.app"
  // inside the user's configuration folder).
  virtual Result<std::filesystem::path> config_folder() = 0;

  // Any thread. The language the user reads, as a CLDR locale id ("en_GB", "de_AT"), or
  // empty when the system names none. The search's keywords follow it.
  virtual std::string user_locale() { return {}; }

  // Any thread. What carries each facility, where the session chose among channels at
  // start; empty where every session has the same (X11, Windows).
  virtual std::vector<FacilityChannel> facility_channels() { return {}; }

  // Any thread. Asks the event loop to end with this status; from another thread the
  // request is posted to the loop. Fails when it cannot be delivered.
  virtual Status quit(int status) = 0;

  // Handlers, installed before the event loop runs, on the thread that will run it.
  virtual void set_hotkey_handler(std::function<void(HotkeyState)> handler) = 0;
  virtual void set_window_event_handler(
      std::function<CloseReply(std::string_view label, WindowEvent event)> handler) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // The panel's page failed and the shell could not bring it back (its restarts used up);
  // called on the UI thread with the shell's description of what happened.
  virtual void set_view_lost_handler(std::function<void(const std::string& what)> handler) {
    (void)handler;
  }
};

// A desktop with its event loop: what the program's entry point builds and runs.
class Shell : public Desktop {
 public:
  // Creates the hidden panel window, then calls set_up on the UI thread, then runs the
  // event loop until quit(). A failed set_up ends the program. Returns the exit status.
  virtual int run(std::function<Status()> set_up) = 0;
};

// One file of the panel page.
struct PageFile {
  std::string_view bytes;      // static data of the program
  std::string_view mime_type;  // e.g. "text/html; charset=utf-8"
};

// What a shell needs of the application, handed over by the entry point: the backend
// builds the panel and serves its page from this alone and includes nothing of the
// application.
struct ShellConfig {
  std::string identifier;  // names the configuration folder ("dev.charvex.app")
  std::string panel_label;
  std::string panel_title;
  std::int32_t panel_width = 0;  // logical pixels, scaled by the monitor's factor
  std::int32_t panel_height = 0;
  std::string panel_page;  // the page's path among the page files, e.g. "index.html"
  std::string content_security_policy;
  // The page's background colour (0xRRGGBB), shown before the page paints.
  std::uint32_t panel_background = 0;
  // The panel's web view failed more often than it is brought back, and its page stays
  // empty (until the panel next opens, when it is tried again). UI thread.
  std::function<void()> on_view_lost;
  // The default window icon, PNG bytes; static data of the program.
  std::span<const unsigned char> icon_png;
  // The page file at a request path ("/index.html"), or nothing. Any thread.
  std::function<std::optional<PageFile>(std::string_view path)> find_page_file;
};

// Builds this platform's shell (its event loop, window system and webview environment).
// Implemented once per backend.
Result<std::unique_ptr<Shell>> create_shell(ShellConfig config);

// --- One copy at a time ---------------------------------------------------------------
// A later launch of the program hands its request over to the copy that runs, which owns a
// name for the user's session (Linux: a name on the session bus, or without a bus a socket
// in $XDG_RUNTIME_DIR; Windows: a named mutex and a message window). The application
// decides what to ask and what to do with it.

enum class InstanceRequest {
  open_panel,  // open the panel at the pointer, as the hotkey does
  toggle_panel,  // open the panel, or hide it when it is shown, as a press of the hotkey does
  quit,        // end the program, as the tray menu's "Quit" does
};

enum class Ownership { claimed, taken };          // this copy runs, or another one already does
enum class Delivery { delivered, nobody_running };

// Made before the shell, on the thread that will run the event loop; that thread's loop
// carries the requests to the handler.
class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
  // Makes this process the running copy unless another one already is. The handler gets
  // the later copies' requests, on the UI thread once the event loop runs; it may be
  // replaced later (set_request_handler). Fails where the system offers no such name (no
  // session bus and no runtime folder).
  virtual Result<Ownership> claim() = 0;
  virtual void set_request_handler(std::function<void(InstanceRequest)> handler) = 0;
  // Hands a request to the running copy.
  virtual Result<Delivery> send(InstanceRequest request) = 0;
  // After a delivered quit: whether the running copy has gone within `limit`.
  virtual bool wait_until_gone(std::chrono::milliseconds limit) = 0;
};

// Connects to nothing yet: claim() and send() do. Implemented once per backend.
std::unique_ptr<InstanceChannel> create_instance_channel(std::string_view identifier);

// --- Start at login -------------------------------------------------------------------
// Whether the system starts the program when the user signs in. Linux: the autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop; Windows: the value "Charvex" of
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run with the quoted path of the exe (the
// installer's choice writes the same value). UI thread.
enum class LoginStartState {
  off,
  on,
  on_elsewhere,  // on, but for a program at another path (the exe was moved)
};

class LoginStart {
 public:
  virtual ~LoginStart() = default;
  virtual Result<LoginStartState> state() = 0;
  // On: starts this program, at its present path.
  virtual Status set_on(bool on) = 0;
};

std::unique_ptr<LoginStart> create_login_start(std::string_view identifier);

}  // namespace charvex::platform
