#pragma once

namespace tessary::devservice {

// Makes every connection that this process accepted on `localPort` read an end of stream, so that
// a server thread waiting for a kept connection's next request gives the connection up at once
// instead of at the end of its keep-alive time. Answers on their way are still written.
void stopReadingAcceptedConnections(int localPort);

}  // namespace tessary::devservice
