#include "preview-core/network/accept_error.hpp"

#include <cerrno>

namespace lumenkiln::preview {

AcceptErrorAction accept_error_action(int error) {
  switch (error) {
    case EAGAIN:  // also EWOULDBLOCK: the connection went away before it was taken
    case EINTR:
    case ECONNABORTED:
    // Network errors of the new socket that Linux reports from accept.
    case ENETDOWN:
    case EPROTO:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNRESET:
    case EPERM:  // a firewall rule refused this connection
      return AcceptErrorAction::RetryNow;
    case EBADF:
    case EINVAL:  // not listening, or shut down
    case ENOTSOCK:
    case EFAULT:
      return AcceptErrorAction::End;
    default:  // EMFILE, ENFILE, ENOBUFS, ENOMEM, ENOSR and anything unforeseen
      return AcceptErrorAction::RetryLater;
  }
}

}  // namespace lumenkiln::preview
