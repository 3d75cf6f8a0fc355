// What the score service's configuration, calibration and correction routes ask of the running
// system. The application answers; the service only parses requests and writes the answers.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

// A route's answer: its HTTP status and JSON body.
struct ControlAnswer {
  int status = 200;     // HTTP status code
  nlohmann::json body;  // the response body
};

class RuntimeControl {
 public:
  virtual ~RuntimeControl() = default;
  // GET "/config": the running configuration.
  virtual ControlAnswer configuration() = 0;
  // PUT "/config": `changes` is the parsed body (any JSON value).
  virtual ControlAnswer changeConfiguration(const nlohmann::json& changes) = 0;
  // POST "/calibrate/start": 202 once a recalibration has begun, a refusal otherwise. With
  // `boardClear` the user says the board is empty whatever the runtime believes.
  virtual ControlAnswer startCalibration(bool boardClear) = 0;
  // GET "/calibrate/status".
  virtual ControlAnswer calibrationStatus() = 0;
  // POST "/corrections": throw `throwNumber` scored `score` (a text still to be checked).
  virtual ControlAnswer correctThrow(int throwNumber, const std::string& score) = 0;
};
