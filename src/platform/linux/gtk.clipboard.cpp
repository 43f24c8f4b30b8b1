#include "platform/linux/gtk.clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/selection_targets.hpp"

namespace charvex::linux_desktop {
namespace {

using namespace std::chrono_literals;

// How long a worker waits for the main loop. An owner of the selection that never answers
// must not hang an insertion: its text simply counts as unreadable.
constexpr auto read_limit = 500ms;
constexpr auto write_limit = 2s;
// Reading every format asks the owner once per target; an owner that is slow with a large
// picture holds up the insertion at most this long, and what has come by then is kept.
constexpr auto read_all_limit = 1500ms;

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

// What the selection serves while this process owns it: a text in every text target, or
// saved formats each in its own target. GTK frees it through clear_offer when the
// selection is set again or another client takes it over.
struct Offer {
  std::string text;
  std::vector<platform::ClipboardFormat> formats;  // when not empty, served instead of text
  unsigned generation = 0;
  std::shared_ptr<Handover> handover;
};

void serve_offer(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  if (offer->formats.empty()) {
    gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
  } else if (info < offer->formats.size()) {
    // Served as the owner gave it: its type, its unit size and its bytes.
    const platform::ClipboardFormat& format = offer->formats[info];
    gtk_selection_data_set(selection, gdk_atom_intern(format.type.c_str(), FALSE), format.unit_bits,
                           reinterpret_cast<const guchar*>(format.bytes.data()),
                           static_cast<gint>(format.bytes.size()));
  }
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

// Reading every format of a selection, one target after the other on the UI thread, while
// a worker waits for the end (or gives up, keeping what has come).
struct Saving {
  std::mutex mutex;
  std::condition_variable finished;
  GdkAtom selection = GDK_NONE;
  std::size_t limit = 0;
  std::size_t total = 0;
  std::vector<std::string> targets;
  std::size_t next = 0;
  platform::ClipboardContents contents;
  bool done = false;
  bool abandoned = false;  // the worker stopped waiting: ask for nothing more
};
using SavingHolder = std::shared_ptr<Saving>;

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string copy = name != nullptr ? name : "";
  g_free(name);
  return copy;
}

// Keeps one answer if it fits what is left of the limit; a format that does not fit is
// left out whole, and a smaller one after it may still fit.
void keep_format(Saving& saving, const std::string& target, GtkSelectionData* data) {
  const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
  if (length < 0) return;  // the owner refused this target
  const auto size = static_cast<std::size_t>(length);
  if (size > saving.limit - saving.total) return;
  const guchar* bytes = gtk_selection_data_get_data(data);
  const gint unit_bits = gtk_selection_data_get_format(data);
  if (unit_bits != 8 && unit_bits != 16 && unit_bits != 32) return;
  saving.total += size;
  saving.contents.formats.push_back(platform::ClipboardFormat{
      target, atom_name(gtk_selection_data_get_data_type(data)), unit_bits,
      std::string(reinterpret_cast<const char*>(bytes), size)});
}

void ask_next(SavingHolder* holder);

void on_saved_target(GtkClipboard*, GtkSelectionData* data, gpointer pointer) {
  auto* holder = static_cast<SavingHolder*>(pointer);
  Saving& saving = **holder;
  {
    std::lock_guard lock(saving.mutex);
    keep_format(saving, saving.targets[saving.next], data);
    ++saving.next;
  }
  ask_next(holder);
}

void ask_next(SavingHolder* holder) {
  Saving& saving = **holder;
  std::unique_lock lock(saving.mutex);
  if (saving.abandoned || saving.next >= saving.targets.size()) {
    saving.done = true;
    lock.unlock();
    saving.finished.notify_all();
    delete holder;
    return;
  }
  const GdkAtom target = gdk_atom_intern(saving.targets[saving.next].c_str(), FALSE);
  lock.unlock();
  gtk_clipboard_request_contents(gtk_clipboard_get(saving.selection), target, on_saved_target, holder);
}

void on_saved_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer pointer) {
  auto* holder = static_cast<SavingHolder*>(pointer);
  std::vector<std::string> offered;
  for (gint i = 0; atoms != nullptr && i < count; ++i) offered.push_back(atom_name(atoms[i]));
  {
    std::lock_guard lock((*holder)->mutex);
    (*holder)->targets = targets_to_save(offered);
  }
  ask_next(holder);
}

// True on the thread that runs the GTK main loop, where waiting for it would deadlock.
bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

class GtkClipboardFacility final : public platform::Clipboard {
 public:
  GtkClipboardFacility(UiThreadRunner run_on_ui_thread, GdkAtom selection)
      : m_run_on_ui_thread(std::move(run_on_ui_thread)),
        m_selection(selection),
        m_handover(std::make_shared<Handover>()) {}

  std::optional<std::string> read_text() override {
    if (on_ui_thread()) {
      gchar* text = gtk_clipboard_wait_for_text(gtk_selection());
      if (text == nullptr) return std::nullopt;
      std::string copy = text;
      g_free(text);
      return copy;
    }
    // The promise outlives a timed-out wait: the late answer lands in it harmlessly.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> future = answer->get_future();
    m_run_on_ui_thread([selection = m_selection, answer]() mutable {
      auto* holder = new std::shared_ptr<std::promise<std::optional<std::string>>>(std::move(answer));
      gtk_clipboard_request_text(
          gtk_clipboard_get(selection),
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
    if (on_ui_thread()) return offer(std::string(utf8), {});
    auto answer = std::make_shared<std::promise<Status>>();
    std::future<Status> future = answer->get_future();
    m_run_on_ui_thread([this, answer, text = std::string(utf8)]() mutable {
      answer->set_value(offer(std::move(text), {}));
    });
    if (future.wait_for(write_limit) != std::future_status::ready) {
      return Error{"the main loop did not take the clipboard in time"};
    }
    return future.get();
  }

  platform::ClipboardContents read_all(std::size_t limit) override {
    if (on_ui_thread()) return read_all_here(limit);
    auto saving = std::make_shared<Saving>();
    saving->selection = m_selection;
    saving->limit = limit;
    m_run_on_ui_thread([saving] {
      gtk_clipboard_request_targets(gtk_clipboard_get(saving->selection), on_saved_targets,
                                    new SavingHolder(saving));
    });
    std::unique_lock lock(saving->mutex);
    saving->finished.wait_for(lock, read_all_limit, [&] { return saving->done; });
    saving->abandoned = true;
    return saving->contents;
  }

  Status write_all(const platform::ClipboardContents& contents) override {
    if (on_ui_thread()) return offer({}, contents.formats);
    auto answer = std::make_shared<std::promise<Status>>();
    std::future<Status> future = answer->get_future();
    m_run_on_ui_thread([this, answer, formats = contents.formats]() mutable {
      answer->set_value(offer({}, std::move(formats)));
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
    return gdk_selection_owner_get_for_display(display, m_selection) != nullptr;
  }

  // On the UI thread, where waiting for the owner runs a nested main loop.
  platform::ClipboardContents read_all_here(std::size_t limit) {
    Saving saving;
    GdkAtom* atoms = nullptr;
    gint count = 0;
    std::vector<std::string> offered;
    if (gtk_clipboard_wait_for_targets(gtk_selection(), &atoms, &count)) {
      for (gint i = 0; i < count; ++i) offered.push_back(atom_name(atoms[i]));
      g_free(atoms);
    }
    saving.limit = limit;
    for (const std::string& target : targets_to_save(offered)) {
      GtkSelectionData* data =
          gtk_clipboard_wait_for_contents(gtk_selection(), gdk_atom_intern(target.c_str(), FALSE));
      keep_format(saving, target, data);
      if (data != nullptr) gtk_selection_data_free(data);
    }
    return saving.contents;
  }

  // On the UI thread: owns the selection with the text, or with the saved formats.
  Status offer(std::string text, std::vector<platform::ClipboardFormat> formats) {
    unsigned generation = 0;
    {
      std::lock_guard lock(m_handover->mutex);
      generation = ++m_handover->generation;
      m_handover->taken = false;
      m_handover->offered = false;
    }
    std::erase_if(formats, [](const platform::ClipboardFormat& format) {
      return format.target.empty() || format.bytes.size() > G_MAXINT ||
             (format.unit_bits != 8 && format.unit_bits != 16 && format.unit_bits != 32);
    });
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (formats.empty()) {
      // UTF8_STRING, COMPOUND_TEXT, TEXT, STRING and the text/plain types.
      gtk_target_list_add_text_targets(list, 0);
    } else {
      for (std::size_t i = 0; i < formats.size(); ++i) {
        gtk_target_list_add(list, gdk_atom_intern(formats[i].target.c_str(), FALSE), 0,
                            static_cast<guint>(i));
        if (formats[i].type.empty()) formats[i].type = formats[i].target;
      }
    }
    auto* data = new Offer{std::move(text), std::move(formats), generation, m_handover};
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    const gboolean owned = gtk_clipboard_set_with_data(gtk_selection(), targets,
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

  GtkClipboard* gtk_selection() const { return gtk_clipboard_get(m_selection); }

  UiThreadRunner m_run_on_ui_thread;
  GdkAtom m_selection;
  std::shared_ptr<Handover> m_handover;
};

}  // namespace

std::unique_ptr<platform::Clipboard> create_gtk_clipboard(UiThreadRunner run_on_ui_thread,
                                                          GdkAtom selection) {
  return std::make_unique<GtkClipboardFacility>(std::move(run_on_ui_thread), selection);
}

}  // namespace charvex::linux_desktop
