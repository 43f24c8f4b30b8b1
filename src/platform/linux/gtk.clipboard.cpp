#include "platform/linux/gtk.clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace charvex::linux_desktop {
namespace {

using namespace std::chrono_literals;

// How long a worker waits for the main loop. An owner of the selection that never answers
// must not hang an insertion: its text simply counts as unreadable.
constexpr auto read_limit = 500ms;
constexpr auto write_limit = 2s;

// What the worker waits on: whether the text written last has been taken by a target, and
// whether it is still ours to serve.
struct Handover {
  std::mutex mutex;
  std::condition_variable changed;
  unsigned generation = 0;
  bool taken = false;
  // From the offer until GTK drops it: another client took CLIPBOARD over, or something in
  // this process (the page's own copy) replaced it.
  bool offered = false;
};

// The text that the CLIPBOARD selection serves while this process owns it. GTK frees it
// through clear_offer when the selection is set again or another client takes it over.
struct Offer {
  std::string text;
  unsigned generation = 0;
  std::shared_ptr<Handover> handover;
};

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
  Handover& handover = *offer->handover;
  {
    std::lock_guard lock(handover.mutex);
    if (handover.generation == offer->generation) handover.taken = true;
  }
  handover.changed.notify_all();
}

void clear_offer(GtkClipboard*, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  Handover& handover = *offer->handover;
  {
    std::lock_guard lock(handover.mutex);
    if (handover.generation == offer->generation) handover.offered = false;
  }
  handover.changed.notify_all();
  delete offer;
}

GtkClipboard* clipboard_selection() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// True on the thread that runs the GTK main loop, where waiting for it would deadlock.
bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

class GtkClipboardFacility final : public platform::Clipboard {
 public:
  explicit GtkClipboardFacility(UiThreadRunner run_on_ui_thread)
      : m_run_on_ui_thread(std::move(run_on_ui_thread)), m_handover(std::make_shared<Handover>()) {}

  std::optional<std::string> read_text() override {
    if (on_ui_thread()) {
      gchar* text = gtk_clipboard_wait_for_text(clipboard_selection());
      if (text == nullptr) return std::nullopt;
      std::string copy = text;
      g_free(text);
      return copy;
    }
    // The promise outlives a timed-out wait: the late answer lands in it harmlessly.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> future = answer->get_future();
    m_run_on_ui_thread([answer]() mutable {
      auto* holder = new std::shared_ptr<std::promise<std::optional<std::string>>>(std::move(answer));
      gtk_clipboard_request_text(
          clipboard_selection(),
          [](GtkClipboard*, const gchar* text, gpointer data) {
            auto* promise_holder = static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data);
            (*promise_holder)->set_value(text != nullptr ? std::optional<std::string>(text) : std::nullopt);
            delete promise_holder;
          },
          holder);
    });
    if (future.wait_for(read_limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  Status write_text(std::string_view utf8) override {
    if (on_ui_thread()) return offer(std::string(utf8));
    auto answer = std::make_shared<std::promise<Status>>();
    std::future<Status> future = answer->get_future();
    m_run_on_ui_thread([this, answer, text = std::string(utf8)]() mutable {
      answer->set_value(offer(std::move(text)));
    });
    if (future.wait_for(write_limit) != std::future_status::ready) {
      return Error{"the main loop did not take the clipboard in time"};
    }
    return future.get();
  }

  void wait_until_taken(std::chrono::milliseconds limit) override {
    std::unique_lock lock(m_handover->mutex);
    // A text that is no longer ours will not be taken any more.
    m_handover->changed.wait_for(lock, limit,
                                 [this] { return m_handover->taken || !m_handover->offered; });
  }

  bool holds_written_text() override {
    if (on_ui_thread()) return owns_offer();
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    m_run_on_ui_thread([this, answer] { answer->set_value(owns_offer()); });
    // Unanswered counts as not ours: the caller then leaves the clipboard alone.
    if (future.wait_for(read_limit) != std::future_status::ready) return false;
    return future.get();
  }

 private:
  // On the UI thread: whether CLIPBOARD still serves the offer made last. GTK drops the
  // offer when it handles the SelectionClear of a new owner, which may still wait in the
  // event queue; the X server's answer on the owner is current.
  bool owns_offer() {
    {
      std::lock_guard lock(m_handover->mutex);
      if (!m_handover->offered) return false;
    }
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return false;
    // A window of this process, or nothing when another client (or none) owns it.
    return gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD) != nullptr;
  }

  // On the UI thread: owns the CLIPBOARD selection with the text.
  Status offer(std::string text) {
    unsigned generation = 0;
    {
      std::lock_guard lock(m_handover->mutex);
      generation = ++m_handover->generation;
      m_handover->taken = false;
      m_handover->offered = false;
    }
    auto* data = new Offer{std::move(text), generation, m_handover};
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    // UTF8_STRING, COMPOUND_TEXT, TEXT, STRING and the text/plain types.
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    const gboolean owned = gtk_clipboard_set_with_data(clipboard_selection(), targets,
                                                       static_cast<guint>(count), serve_offer,
                                                       clear_offer, data);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!owned) {
      delete data;
      return Error{"cannot take ownership of the clipboard"};
    }
    {
      std::lock_guard lock(m_handover->mutex);
      if (m_handover->generation == generation) m_handover->offered = true;
    }
    return Status::success();
  }

  UiThreadRunner m_run_on_ui_thread;
  std::shared_ptr<Handover> m_handover;
};

}  // namespace

std::unique_ptr<platform::Clipboard> create_gtk_clipboard(UiThreadRunner run_on_ui_thread) {
  return std::make_unique<GtkClipboardFacility>(std::move(run_on_ui_thread));
}

}  // namespace charvex::linux_desktop
