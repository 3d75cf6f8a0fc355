// Score service: server set-up, routes, WebSocket client handling and broadcasting.
#include "service/websocket_service.h"

#include <httplib.h>

#include <utility>

ActiveConnection::ActiveConnection(httplib::DataSink* sink) : sink(sink) {}

WebSocketService::WebSocketService(std::shared_ptr<ScoreQueue> queue, int port)
    : scoreQueue(std::move(queue)), port(port) {}

WebSocketService::~WebSocketService() { stop(); }

void WebSocketService::start() {}

void WebSocketService::stop() {}

void WebSocketService::broadcastScore(const std::string& json) { (void)json; }

std::string WebSocketService::formatScoreJson(const DetectorResult& result) {
  (void)result;
  return {};
}

void WebSocketService::run() {}
