#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace karvo::core::json {

// A non-owning reference to a callable, so that the record readers can stay out of headers.
// Only for parameters: the callable must outlive the call it is passed to.
template <class Sig>
class FnRef;

template <class R, class... A>
class FnRef<R(A...)> {
  public:
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, FnRef> && std::invocable<F&, A...>)
        FnRef(F&& f)  // NOLINT(google-explicit-constructor): passed inline as a lambda
        : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, A... a) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...);
          }) {}

    R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

  private:
    void* obj_;
    R (*call_)(void*, A...);
};

}  // namespace karvo::core::json
