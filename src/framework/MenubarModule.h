#pragma once
// The interface of every module: a status item with a live image, a popover
// and a small context menu, created by start() and removed by stop().

class MenubarModule {
public:
    virtual ~MenubarModule() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};
