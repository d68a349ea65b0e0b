// Links made without the budget for unfinished bodies handed in: with
// PLANTED defined, each marked line must not compile, so code that forgets
// the budget cannot end up drawing on the process's.
#include <asio/ip/tcp.hpp>
#include <utility>

#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "kit/link/phone/NetworkClientManager.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "kit/link/usbmux/USBDeviceBrowser.h"
#include "kit/link/usbmux/UsbmuxdSocket.h"

namespace sorven {

void makeLinks(UnfinishedBodyBudget& budget, asio::ip::tcp::socket accepted, Executor& ticks,
               SorvenNotificationCenter& center) {
    // Handed the budget, the same calls compile.
    TCPNetworkConnection link(std::move(accepted), ConnectionParameters::sorvenTCP(false, budget));
    (void)UnixSocketListener::make(center, budget);
    (void)UsbmuxdSocket::toDaemon("/unused", budget);
    (void)NetworkServerManager::make(ticks, center, budget, {});
    (void)NetworkClientManager::make(budget);
#ifdef PLANTED
    ConnectionParameters unset;                                                // refused
    ConnectionParameters braced{};                                             // refused
    (void)ConnectionParameters::sorvenTCP(false);                              // refused
    (void)ConnectionParameters::unixSocket("/unused");                         // refused
    TCPNetworkConnection outgoing(NetworkEndpoint::hostPort("127.0.0.1", 1));  // refused
    (void)TCPNetworkConnection::outgoingParameters();                          // refused
    (void)UnixSocketListener::make(center);                                    // refused
    (void)UnixSocketNetworkConnection::make("/unused");                        // refused
    (void)UsbmuxdSocket::toDaemon("/unused");                                  // refused
    (void)USBDeviceBrowser::create();                                          // refused
    (void)NetworkServerManager::make(ticks, center, {});                       // refused
    (void)NetworkClientManager::make();                                        // refused
#endif
}

}  // namespace sorven
