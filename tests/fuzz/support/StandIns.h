// Between the stand-ins and the run that resets them (not for the targets).
#pragma once

namespace fuzz::standins {

// Closes the peer ends after checking the client ends; forgets the connects.
void EndConnects();
void ForgetHttpsAnswers();
void ForgetOpened();

}  // namespace fuzz::standins
