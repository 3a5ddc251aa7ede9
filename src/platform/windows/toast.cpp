/*
 * Shows a toast by calling the Windows Runtime notification classes directly through COM.
 * present_toast() loads the runtime functions, sets up the thread, parses the XML into a document,
 * makes a notification from it and hands that to the notifier of the application identifier. The
 * first failing step ends the call with an error naming the stage, and the wrapper classes release
 * what was acquired up to then. toast_needs_legacy_template() is independent of this and only
 * looks at the system version.
 */
#include "platform/toast.hpp"

#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include "platform/win32_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace pelmarin::platform {
namespace {

// mingw-w64 ships no headers for Windows.UI.Notifications or Windows.Data.Xml.Dom: the few
// interfaces used are declared here, each with its methods up to the last one called, in the
// order of the system's vtables (IUnknown and IInspectable first).
struct IToastNotification : IInspectable {};

// Position is what counts: IUnknown and IInspectable fill slots 0 to 5, so the first method
// declared here is called through slot 6.
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* xml_document,
                                                              IToastNotification** toast) = 0;
};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
};

// CreateToastNotifier is not called but must stay: it holds slot 6, so that
// CreateToastNotifierWithId falls on slot 7.
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id, IToastNotifier** notifier) = 0;
};

// The system finds an interface by these identifiers alone. Each must belong to the interface
// whose methods are then called, or the request fails or calls go through the wrong vtable.
constexpr GUID kIidXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr GUID kIidXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr GUID kIidToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
constexpr GUID kIidToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

// Gives null when the module does not export the name, so the result must be tested before it is
// called.
template <class F>
F load(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// The Windows Runtime functions come from combase.dll at run time, so that the programs start on
// systems without them (a toast then fails) and link without the runtimeobject import library.
struct RuntimeFunctions {
    // decltype takes only the type from the header and does not use the function, so nothing has
    // to be resolved at link time.
    decltype(&::RoInitialize) ro_initialize = nullptr;
    decltype(&::RoUninitialize) ro_uninitialize = nullptr;
    decltype(&::RoActivateInstance) activate_instance = nullptr;
    decltype(&::RoGetActivationFactory) get_activation_factory = nullptr;
    decltype(&::WindowsCreateString) create_string = nullptr;
    decltype(&::WindowsDeleteString) delete_string = nullptr;

    // The set is usable as a whole or not at all, so one test up front replaces a null check at
    // each call.
    bool complete() const {
        return ro_initialize && ro_uninitialize && activate_instance && get_activation_factory && create_string &&
               delete_string;
    }
};

const RuntimeFunctions& runtime() {
    static const RuntimeFunctions functions = [] {
        RuntimeFunctions f;
        // The library is never freed, because the pointers are used until the process ends. If it
        // cannot be loaded, every pointer stays null and complete() is false; that outcome is kept
        // for later calls.
        HMODULE combase = ::LoadLibraryW(L"combase.dll");
        if (!combase) return f;
        f.ro_initialize = load<decltype(f.ro_initialize)>(combase, "RoInitialize");
        f.ro_uninitialize = load<decltype(f.ro_uninitialize)>(combase, "RoUninitialize");
        f.activate_instance = load<decltype(f.activate_instance)>(combase, "RoActivateInstance");
        f.get_activation_factory = load<decltype(f.get_activation_factory)>(combase, "RoGetActivationFactory");
        f.create_string = load<decltype(f.create_string)>(combase, "WindowsCreateString");
        f.delete_string = load<decltype(f.delete_string)>(combase, "WindowsDeleteString");
        return f;
    }();
    return functions;
}

// One interface reference, released when dropped.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (ptr_) ptr_->Release();
    }
    // A copy would release the same reference twice.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    // For output parameters, and only while the reference is empty: a pointer already held would
    // be overwritten without being released.
    T** put() { return &ptr_; }
    void** put_void() { return reinterpret_cast<void**>(&ptr_); }

private:
    T* ptr_ = nullptr;
};

// One runtime string, deleted when dropped.
class RuntimeString {
public:
    // The text is copied with its length, so it needs no terminator and a temporary may be passed.
    // Empty text succeeds with a null HSTRING, which is why callers test result() and not get().
    RuntimeString(const RuntimeFunctions& rt, std::wstring_view text) : rt_(rt) {
        result_ = rt_.create_string(text.data(), static_cast<UINT32>(text.size()), &value_);
    }
    ~RuntimeString() {
        if (value_) rt_.delete_string(value_);
    }
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    HRESULT result() const { return result_; }
    HSTRING get() const { return value_; }

private:
    const RuntimeFunctions& rt_;
    HSTRING value_ = nullptr;
    HRESULT result_ = E_FAIL;
};

// The Windows Runtime is set up for the calling thread while a toast is being shown. A thread
// that already chose another apartment (the tray's) keeps it; the calls below work in either.
class ThreadRuntime {
public:
    // A thread already set up in the same mode also reports success and needs its matching
    // uninitialize. A thread in another apartment reports failure, so owned_ is false and its own
    // setup is not undone.
    explicit ThreadRuntime(const RuntimeFunctions& rt) : rt_(rt), owned_(SUCCEEDED(rt.ro_initialize(RO_INIT_MULTITHREADED))) {}
    ~ThreadRuntime() {
        if (owned_) rt_.ro_uninitialize();
    }
    ThreadRuntime(const ThreadRuntime&) = delete;
    ThreadRuntime& operator=(const ThreadRuntime&) = delete;

private:
    const RuntimeFunctions& rt_;
    bool owned_;
};

ErrorChain failure(HRESULT hr, const char* step) {
    return platform::win32_error(static_cast<unsigned long>(hr)).context(step);
}

constexpr const char* kDocumentStep = "failed to build the toast document";
constexpr const char* kNotifierStep = "failed to create the toast notifier";

}  // namespace

Result<bool> present_toast(const ToastRequest& request) {
    const RuntimeFunctions& rt = runtime();
    // No system call has failed here, so the error code is supplied by hand.
    if (!rt.complete()) return failure(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), kNotifierStep);
    // Declared before the strings and references below, so it is destroyed last: they are released
    // while the runtime is still set up.
    const ThreadRuntime thread_runtime(rt);

    // The document.
    const RuntimeString document_class(rt, L"Windows.Data.Xml.Dom.XmlDocument");
    if (FAILED(document_class.result())) return failure(document_class.result(), kDocumentStep);
    ComRef<IInspectable> document;
    HRESULT hr = rt.activate_instance(document_class.get(), document.put());
    if (FAILED(hr)) return failure(hr, kDocumentStep);
    ComRef<IXmlDocumentIO> document_io;
    // Activation returns only the general IInspectable pointer; loading XML belongs to another
    // interface of the same object.
    hr = document->QueryInterface(kIidXmlDocumentIO, document_io.put_void());
    if (FAILED(hr)) return failure(hr, kDocumentStep);
    const RuntimeString xml(rt, wide_from_utf8(request.xml));
    if (FAILED(xml.result())) return failure(xml.result(), kDocumentStep);
    // Text that is not well-formed XML fails here.
    hr = document_io->LoadXml(xml.get());
    if (FAILED(hr)) return failure(hr, kDocumentStep);
    ComRef<IInspectable> xml_document;
    // The notification factory expects the document's IXmlDocument interface, so that one is
    // requested instead of passing on the IInspectable or IXmlDocumentIO pointer.
    hr = document->QueryInterface(kIidXmlDocument, xml_document.put_void());
    if (FAILED(hr)) return failure(hr, kDocumentStep);

    // The notification made from it.
    const RuntimeString toast_class(rt, L"Windows.UI.Notifications.ToastNotification");
    if (FAILED(toast_class.result())) return failure(toast_class.result(), kDocumentStep);
    ComRef<IToastNotificationFactory> toast_factory;
    // A notification cannot be made without its document, so it comes from the class's factory and
    // not from activate_instance.
    hr = rt.get_activation_factory(toast_class.get(), kIidToastNotificationFactory, toast_factory.put_void());
    if (FAILED(hr)) return failure(hr, kDocumentStep);
    ComRef<IToastNotification> toast;
    hr = toast_factory->CreateToastNotification(xml_document.get(), toast.put());
    if (FAILED(hr)) return failure(hr, kDocumentStep);

    // The notifier of the application identifier, which shows it.
    const RuntimeString manager_class(rt, L"Windows.UI.Notifications.ToastNotificationManager");
    if (FAILED(manager_class.result())) return failure(manager_class.result(), kNotifierStep);
    ComRef<IToastNotificationManagerStatics> manager;
    hr = rt.get_activation_factory(manager_class.get(), kIidToastNotificationManagerStatics, manager.put_void());
    if (FAILED(hr)) return failure(hr, kNotifierStep);
    const RuntimeString app_id(rt, wide_from_utf8(request.app_id));
    if (FAILED(app_id.result())) return failure(app_id.result(), kNotifierStep);
    ComRef<IToastNotifier> notifier;
    // The variant with an identifier is used because the one without takes it from the program's
    // package, which an ordinary desktop program does not have.
    hr = manager->CreateToastNotifierWithId(app_id.get(), notifier.put());
    if (FAILED(hr)) return failure(hr, kNotifierStep);
    // Success means the system accepted the toast, not that the user saw it.
    hr = notifier->Show(toast.get());
    if (FAILED(hr)) return failure(hr, "failed to show the toast");
    return true;
}

// The templates of Windows 8 are needed only before Windows 10 (major version 10).
bool toast_needs_legacy_template() {
    OSVERSIONINFOW version{};
    // The size has to be filled in before the call, as the function uses it to recognise the
    // structure.
    version.dwOSVersionInfoSize = sizeof version;
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // GetVersionExW reports what the program's manifest claims, not the system; ntdll tells the truth.
    auto get_version = load<RtlGetVersion>(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    // If the version cannot be read, the answer is false, the same as for a current system.
    if (get_version == nullptr || get_version(&version) != 0) return false;
    // Windows 8.1 is version 6.3 and gives true; Windows 10 and 11 both report major version 10
    // and give false.
    return version.dwMajorVersion < 10;
}

}  // namespace pelmarin::platform
