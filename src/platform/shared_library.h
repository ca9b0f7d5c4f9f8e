#pragma once

// A shared library opened at run time rather than linked in, for a part of
// the program that only some runs use. It stays open for the life of the
// process: threads that a library starts may outlive any one owner.

#include <initializer_list>
#include <string>

namespace textdemo {

class SharedLibrary {
  public:
    // Opens the first of the sonames that the dynamic loader finds, binding
    // every symbol now and none for other libraries. False when none opens;
    // Error() then says why, in the loader's words for the last one tried.
    bool Open(std::initializer_list<const char*> sonames);

    // The function `name` as a pointer of its own type. False, leaving it
    // null, when the library has none; Error() then says "<soname> has no
    // <name>".
    template <typename Function> bool Find(const char* name, Function*& function)
    {
        function = reinterpret_cast<Function*>(FindSymbol(name));
        return function != nullptr;
    }

    // The one that opened; null before.
    const char* Soname() const { return soname_; }
    const std::string& Error() const { return error_; }

  private:
    void* FindSymbol(const char* name);

    void* handle_ = nullptr;
    const char* soname_ = nullptr;
    std::string error_;
};

} // namespace textdemo
