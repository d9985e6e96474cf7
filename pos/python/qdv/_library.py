"""Finding and loading the two libraries, with their functions typed.

The libraries are looked for, both in one folder, in this order:

1. the folder the program gives (``qdv.use_library_folder(folder)``, or
   ``library_folder=`` of the first object that needs them);
2. the folder in the environment variable ``QDV_LIBRARY_DIR`` (a build's
   ``build/bin``);
3. the installed package's folder: ``/usr/lib/qdv`` beside the package's
   ``/usr/lib/python3/dist-packages/qdv``;
4. the dynamic linker's search by name (``LD_LIBRARY_PATH``, for instance:
   the packages leave ``/usr/lib/qdv`` off the system's linker path).

Once loaded they stay loaded for the process, as the libraries themselves
expect: one device service library per process. The kit loads the device
service library from its own folder, so both are the same instance.
"""

import ctypes
import os
import threading

from .exceptions import QdvError

KIT_FILE = "libqdvpos.so"
SERVICE_FILE = "libqdvfunc.so"
ENVIRONMENT_VARIABLE = "QDV_LIBRARY_DIR"

_lock = threading.Lock()
_chosen_folder = None
_loaded = None  # (folder, kit, service) once loaded


def use_library_folder(folder):
    """Names the folder that holds libqdvpos.so and libqdvfunc.so; before
    the libraries are loaded, or naming the folder they were loaded from."""
    global _chosen_folder
    folder = os.path.abspath(os.fspath(folder))
    with _lock:
        if _loaded is not None and _loaded[0] != folder:
            raise QdvError("use_library_folder", -1,
                           "the libraries are loaded from %s already" % _loaded[0])
        _chosen_folder = folder


def _installed_folder():
    """The libraries' folder of an installed package, or None."""
    here = os.path.dirname(os.path.abspath(__file__))
    site = os.path.dirname(here)
    if os.path.basename(site) not in ("dist-packages", "site-packages"):
        return None
    prefix_lib = os.path.dirname(os.path.dirname(site))  # <prefix>/lib
    return os.path.join(prefix_lib, "qdv")


def candidate_folders(chosen=None, environment=None):
    """The folders searched, in order; None stands for the dynamic linker's
    own search by name."""
    environment = os.environ if environment is None else environment
    folders = []
    if chosen:
        folders.append(chosen)
    if environment.get(ENVIRONMENT_VARIABLE):
        folders.append(os.path.abspath(environment[ENVIRONMENT_VARIABLE]))
    installed = _installed_folder()
    if installed:
        folders.append(installed)
    folders.append(None)
    return folders


def find_folder(chosen=None, environment=None):
    """The first folder that holds the kit; None when only the dynamic
    linker's search is left."""
    for folder in candidate_folders(chosen, environment):
        if folder is None or os.path.isfile(os.path.join(folder, KIT_FILE)):
            return folder
    return None


def load(folder=None):
    """(kit, service): the two libraries as typed ctypes objects."""
    global _loaded
    if folder is not None:
        use_library_folder(folder)
    with _lock:
        if _loaded is None:
            where = find_folder(_chosen_folder)
            try:
                if where is None:
                    kit = ctypes.CDLL(KIT_FILE)
                    service = ctypes.CDLL(SERVICE_FILE)
                else:
                    kit = ctypes.CDLL(os.path.join(where, KIT_FILE))
                    service = ctypes.CDLL(os.path.join(where, SERVICE_FILE))
            except OSError as error:
                raise QdvError("load", -1,
                               "%s (searched: %s)" % (error, ", ".join(
                                   f or "the dynamic linker's path"
                                   for f in candidate_folders(_chosen_folder)))) from None
            from . import _prototypes
            _prototypes.declare(kit, _prototypes.KIT)
            _prototypes.declare(service, _prototypes.SERVICE)
            _prototypes.check_layout(kit)
            _loaded = (where, kit, service)
        return _loaded[1], _loaded[2]


def loaded_folder():
    """The folder the libraries were loaded from (None: by the dynamic
    linker's search), or None before they are loaded."""
    return _loaded[0] if _loaded else None
