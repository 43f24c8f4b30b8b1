#pragma once
// The little of COM that the WebView2 host and its test runtime need, without WRL (which
// mingw-w64 lacks): an owning interface pointer, and completion and event handlers made
// from lambdas. Interfaces are queried by their IID constants from WebView2.h, since
// mingw-w64 has no __uuidof for them.
#include <atomic>
#include <functional>
#include <utility>

#include "platform/windows/wv2.include.hpp"

namespace charvex::windows_desktop {

// Holds one reference to a COM object.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(std::nullptr_t) {}
  // Takes a reference that the caller already holds (an out parameter's).
  static ComRef adopt(T* raw) {
    ComRef ref;
    ref.m_raw = raw;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef share(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return adopt(raw);
  }
  ComRef(const ComRef& other) : m_raw(other.m_raw) {
    if (m_raw != nullptr) m_raw->AddRef();
  }
  ComRef(ComRef&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(m_raw, other.m_raw);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (m_raw != nullptr) std::exchange(m_raw, nullptr)->Release();
  }
  T* get() const { return m_raw; }
  T* operator->() const { return m_raw; }
  explicit operator bool() const { return m_raw != nullptr; }
  // For out parameters: releases what is held and gives the slot.
  T** put() {
    reset();
    return &m_raw;
  }

  // The same object as another interface, or null when it does not have it.
  template <class U>
  ComRef<U> query(const IID& iid) const {
    ComRef<U> other;
    if (m_raw != nullptr && FAILED(m_raw->QueryInterface(iid, reinterpret_cast<void**>(other.put()))))
      other.reset();
    return other;
  }

 private:
  T* m_raw = nullptr;
};

// IUnknown for an object of ours that implements one interface (its IID given at
// construction): reference counted, freed at the last Release.
template <class Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  explicit ComObject(const IID& iid) : m_iid(iid) {}
  // Only Release deletes, through this virtual destructor (COM interfaces have none).
  virtual ~ComObject() = default;

 private:
  const IID m_iid;
  std::atomic<ULONG> m_references{1};
};

// One object that implements a single-method handler interface (the Invoke of WebView2's
// completion and event handlers) by calling a function.
template <class Interface, class Method = decltype(&Interface::Invoke)>
class Handler;

template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  Handler(const IID& iid, Function function)
      : ComObject<Interface>(iid), m_function(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return m_function ? m_function(args...) : S_OK;
  }

 private:
  ~Handler() override = default;
  Function m_function;
};

// A handler of interface `Interface` (whose IID is `iid`) that calls `function`.
template <class Interface, class Function>
ComRef<Interface> make_handler(const IID& iid, Function&& function) {
  using Made = Handler<Interface>;
  return ComRef<Interface>::adopt(
      new Made(iid, typename Made::Function(std::forward<Function>(function))));
}

}  // namespace charvex::windows_desktop
