#include "driver/schedule.h"

#include "platform/platform.h"

namespace textdemo {

namespace {

void Scene6Before()
{
    ConsoleClear();
    ConsoleWriteLine();
    ConsoleWrite("                              Are you ready for Part .II. ?");
    ConsoleWriteLine();
}

void Scene7Before()
{
    ConsoleClear();
}

const Scene kSchedule[] = {
    {.before = Scene6Before, .frames = 120},
    {.before = Scene7Before, .frames = 150},
};

} // namespace

std::span<const Scene> Schedule()
{
    return kSchedule;
}

} // namespace textdemo
