#include "app/UpdateController.h"

UpdateController& UpdateController::shared()
{
    static UpdateController* controller = new UpdateController;
    return *controller;
}
