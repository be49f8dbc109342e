#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>
#include <type_traits>

#include "runtime/async_runtime.hpp"

namespace lumenkiln::runtime {

// Blocks the calling thread, which must not be a worker of `ex`, until `work`
// has completed on `ex`; rethrows its exception.
template <class T>
T wait_on_future(const Executor& ex, Awaitable<T> work) {
  if constexpr (std::is_void_v<T>) {
    asio::co_spawn(ex, std::move(work), asio::use_future).get();
  } else {
    // The value goes through an optional, so T need not be default-constructible.
    std::optional<T> out;
    asio::co_spawn(ex, [](Awaitable<T> w, std::optional<T>* o) -> Awaitable<void> {
      o->emplace(co_await std::move(w));
    }(std::move(work), &out), asio::use_future).get();
    return std::move(*out);
  }
}

}  // namespace lumenkiln::runtime
