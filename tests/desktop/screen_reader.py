"""A stand-in for a screen reader: what an assistive technology learns of a running program
through AT-SPI, the events it hears and the objects it can look at, for the desktop tests.

Run by Debian's python3 (pyatspi) in the test session's environment, after the session's
accessibility bus is up. It listens to the events that a screen reader such as Orca speaks
from, and answers one command a line on standard input with one JSON line on standard
output:

  ready                 {"ready": true} once its listeners are registered
  look APPLICATION      what the application's page shows an assistive technology (see
                        `look`), with the events heard since the last look
"""

import json
import sys

import pyatspi
from gi.repository import GLib

# The events a screen reader speaks from while the keys stay in a search box: the box's
# active descendant, and what is added to a live region, as an element or as text.
EVENTS = (
    "object:active-descendant-changed",
    "object:children-changed:add",
    "object:text-changed:insert",
)

heard = []


def attributes(accessible):
    """The object attributes (id, xml-roles, live...) as a dict."""
    out = {}
    for item in accessible.getAttributes() or []:
        name, _, value = item.partition(":")
        out[name] = value
    return out


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def describe(accessible):
    """An object as a test reads it: role, name, states, its page id, and its text."""
    if accessible is None:
        return None
    states = accessible.getState()
    named = attributes(accessible)
    return {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "states": sorted(pyatspi.stateToString(s) for s in states.getStates()),
        "attributes": named,
        "id": named.get("id"),
        "text": text_of(accessible),
    }


def on_event(event):
    try:
        source = event.source
        if event.type != "object:active-descendant-changed" and \
                source.getRole() == pyatspi.ROLE_LIST_BOX:
            return  # the options a search adds to the grid
        source_attributes = attributes(source)
        # Only what is said: the search box's descendant and the live regions' changes,
        # not the text typed into the box.
        if event.type != "object:active-descendant-changed" and "live" not in source_attributes:
            return
        any_data = event.any_data
        if isinstance(any_data, pyatspi.Accessible):
            any_data = describe(any_data)
        elif not isinstance(any_data, (str, int, float, type(None))):
            any_data = str(any_data)
        heard.append({
            "type": event.type,
            "source": {"role": source.getRoleName(), "name": source.name,
                       "id": source_attributes.get("id"), "live": source_attributes.get("live")},
            "detail1": event.detail1,
            "any_data": any_data,
        })
    except Exception as error:  # an object gone meanwhile: the event says nothing more
        heard.append({"type": event.type, "error": str(error)})


def find_application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == name:
            return application
    return None


def page_objects(application):
    """The page's document and its objects that carry an id (the page's element ids), found
    walking down from the application. The grid's options and the tabs are not walked:
    there may be hundreds."""
    found, document = {}, None
    todo = [application]
    while todo:
        accessible = todo.pop()
        if accessible is None:
            continue
        role = accessible.getRole()
        if role == pyatspi.ROLE_DOCUMENT_WEB:
            document = accessible
        page_id = attributes(accessible).get("id")
        if page_id:
            found[page_id] = accessible
        if role not in (pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_PAGE_TAB_LIST):
            todo.extend(accessible.getChildAtIndex(i) for i in range(accessible.childCount))
    return document, found


def look(application_name):
    """The application as a screen reader finds it: whether it is there, its page's search
    box, grid and live region by their ids, the grid's selected options (with their places
    on the screen), the tabs, and the events heard since the last look (kept for the next
    look when this one fails)."""
    global heard
    application = find_application(application_name)
    answer = {"applications": [a.name for a in pyatspi.Registry.getDesktop(0) if a],
              "found": application is not None}
    if application is not None:
        answer.update(look_at_page(application))
    answer["events"], heard = heard, []
    return answer


def look_at_page(application):
    answer = {}
    document, objects = page_objects(application)
    answer["document"] = describe(document)
    answer["objects"] = {page_id: describe(accessible) for page_id, accessible in objects.items()
                         if page_id != "grid" and page_id != "tabs"}
    grid = objects.get("grid")
    answer["grid"] = describe(grid)
    if grid is not None:
        selection = grid.querySelection()
        answer["selected"] = []
        for index in range(selection.nSelectedChildren):
            option = selection.getSelectedChild(index)
            entry = describe(option)
            extents = option.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            entry["extents"] = [extents.x, extents.y, extents.width, extents.height]
            answer["selected"].append(entry)
        answer["options"] = sum(grid.getChildAtIndex(i).getRole() == pyatspi.ROLE_LIST_ITEM
                                for i in range(grid.childCount))
    tabs = objects.get("tabs")
    answer["tabs"] = describe(tabs)
    if tabs is not None:
        answer["tab_list"] = [describe(tabs.getChildAtIndex(i)) for i in range(tabs.childCount)]
    return answer


def on_command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    command, _, argument = line.strip().partition(" ")
    try:
        if command == "ready":
            answer = {"ready": True}
        elif command == "look":
            answer = look(argument)
        else:
            answer = {"error": f"unknown command {command!r}"}
    except Exception as error:  # the program's objects change under the look
        answer = {"error": f"{type(error).__name__}: {error}"}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
    return True


def main():
    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IO_IN | GLib.IO_HUP, on_command)
    pyatspi.Registry.start()


if __name__ == "__main__":
    main()
