"""The operator options in whole runs of both front ends: time limits, retries,
certificate checks, the request trace, the password kept out of sight, parallel
runs and JSON lines. Without them a run is what it always was (test_run.py)."""
import gzip
import json
import os
import pprint
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import host_reference
from conftest import ROOT, SIM_USERS
from e2e import BUILD, FRONT_ENDS, JOBS, command, login_args, run, run_reference, write_files
from sim_controller import GATEWAYS as ESTATE
from sim_controller import ByteRecorder, SimController, other_ca_file
from strategies import floats, integers, json_values, texts
from test_faults import GATEWAYS, assert_stopped_by_ctrl_c, start
from test_transport import full_backlog

SECRET = "Pw-unmistakable-5309"
SCRIPTED_CID = "cid-unmistakable-8861"
DEFAULT_CONFIG = ROOT / "src" / "quillon" / "config"


def secret_args(sim, config_dir, password=SECRET):
    sim.users["admin"] = SECRET
    return login_args(sim, password=password, config_dir=config_dir)


def timed(front_end, args, **kwargs):
    started = time.monotonic()
    done = run(front_end, args, **kwargs)
    return done, time.monotonic() - started


def retry_lines(stderr):
    return [line for line in stderr.decode().splitlines() if "retrying" in line]


# --- time limits -----------------------------------------------------------------------------------


@pytest.mark.parametrize("jobs", JOBS)
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_max_time_ends_a_controller_that_never_answers(sim, tmp_path, front_end, jobs):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    sim.script(mode="hang", action="list_gateways")
    done, took = timed(front_end, secret_args(sim, tmp_path) + ["--max-time", "1", "--retry", "2"] + jobs)
    assert took < 2, took
    assert (done.returncode, done.stdout) == (1, b"gateways\n")
    error = done.stderr.decode()
    assert sim.url in error and "a.cfg" in error and "--max-time 1 s" in error, error
    # The query may have reached the controller: never sent again.
    assert sim.actions().count("list_gateways") == 1 and not retry_lines(done.stderr)


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_connect_timeout_gives_up_on_an_address_that_accepts_nothing(tmp_path, front_end):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    with full_backlog() as port:
        address = "127.0.0.1:%d" % port
        done, took = timed(front_end, ["--controller_ip", address, "--password=" + SECRET, "--config_dir",
                                       str(tmp_path), "--connect-timeout", "0.5", "--retry", "1",
                                       "--retry-delay", "0.1"])
    assert took < 2.5, took
    assert (done.returncode, done.stdout) == (1, b"")
    lines = done.stderr.decode().splitlines()
    assert lines[0] == "quillon: login: no connection within --connect-timeout 0.5 s; retrying in 0.1 s (retry 1 of 1)"
    assert address in lines[-1] and "--connect-timeout 0.5 s" in lines[-1] and len(retry_lines(done.stderr)) == 1


# --- retries -----------------------------------------------------------------------------------------


@pytest.mark.parametrize("answers, lines", [
    ([(503, None), (503, None)], ["HTTP 503; retrying in 0.05 s (retry 1 of 2)", "HTTP 503; retrying in 0.05 s (retry 2 of 2)"]),
    ([(429, "1"), (503, None)], ["HTTP 429; retrying in 1 s (retry 1 of 2)", "HTTP 503; retrying in 0.05 s (retry 2 of 2)"]),
])
@pytest.mark.parametrize("jobs", JOBS)
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_retry_rides_out_a_busy_controller_with_unchanged_output(sim, tmp_path, front_end, jobs, answers, lines):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    calm = run(front_end, login_args(sim, config_dir=tmp_path))
    assert calm.returncode == 0
    for status, retry_after in answers:
        sim.script(b"<html>busy</html>", status=status, content_type="text/html", action="list_gateways",
                   headers={"Retry-After": retry_after} if retry_after else None)
    busy = run(front_end, login_args(sim, config_dir=tmp_path) + ["--retry", "2", "--retry-delay", "0.05"] + jobs)
    assert (busy.returncode, busy.stdout) == (0, calm.stdout), busy.stderr
    assert retry_lines(busy.stderr) == ["quillon: a.cfg: " + line for line in lines]
    assert busy.stderr.decode().count("\n") == 2  # nothing else on standard error


@pytest.mark.parametrize("status", [502, 504])
@pytest.mark.parametrize("jobs", JOBS)
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_retry_never_resends_a_query_a_proxy_may_have_passed_on(sim, tmp_path, front_end, jobs, status):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    sim.script(b'{"proxy": "bad gateway"}', status=status, action="list_gateways", count=3)
    done = run(front_end, secret_args(sim, tmp_path) + ["--retry", "2", "--retry-delay", "0.05"] + jobs)
    assert sim.actions().count("list_gateways") == 1 and not retry_lines(done.stderr)
    # The proxy's page is not the query's result.
    assert (done.returncode, done.stdout) == (1, b"gateways\n"), done.stderr
    error = done.stderr.decode()
    assert "HTTP %d" % status in error and sim.url in error and "a.cfg" in error, error


@pytest.mark.parametrize("jobs", JOBS)
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_retries_that_run_out_end_the_run_naming_the_status_and_tries(sim, tmp_path, front_end, jobs):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    sim.script(b'{"results": [{"gw_name": "from the error page"}]}', status=503, action="list_gateways", count=3)
    done = run(front_end, secret_args(sim, tmp_path) + ["--retry", "2", "--retry-delay", "0.05"] + jobs)
    assert (done.returncode, done.stdout) == (1, b"gateways\n"), done.stderr
    assert sim.actions().count("list_gateways") == 3 and len(retry_lines(done.stderr)) == 2
    error = done.stderr.decode()
    assert "HTTP 503" in error and "3 tries" in error and sim.url in error and "a.cfg" in error, error


@pytest.mark.parametrize("status", [502, 504])
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_retry_repeats_a_login_a_proxy_turned_away(sim, tmp_path, front_end, status):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    calm = run(front_end, secret_args(sim, tmp_path))
    sim.script(b"<html>busy</html>", status=status, content_type="text/html", action="login")
    busy = run(front_end, secret_args(sim, tmp_path) + ["--retry", "1", "--retry-delay", "0.05"])
    assert (busy.returncode, busy.stdout) == (0, calm.stdout), busy.stderr
    assert retry_lines(busy.stderr) == ["quillon: login: HTTP %d; retrying in 0.05 s (retry 1 of 1)" % status]


@pytest.mark.parametrize("jobs", JOBS)
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_retry_never_repeats_a_query_reset_mid_answer(sim, tmp_path, front_end, jobs):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    sim.script({"return": True, "results": "x" * 5000}, mode="reset", action="list_gateways")
    done = run(front_end, secret_args(sim, tmp_path) + ["--retry", "3", "--retry-delay", "0.05"] + jobs)
    assert (done.returncode, done.stdout) == (1, b"gateways\n")
    assert sim.actions().count("list_gateways") == 1 and not retry_lines(done.stderr)
    assert sim.url in done.stderr.decode()


# --- certificates ------------------------------------------------------------------------------------


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_certificates_are_checked_when_asked_and_a_refusal_sends_nothing(sim, tmp_path, front_end):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    plain = run(front_end, secret_args(sim, tmp_path))
    checked = run(front_end, secret_args(sim, tmp_path) + ["--cacert", sim.ca_file])
    assert (checked.returncode, checked.stdout, checked.stderr) == (0, plain.stdout, b"")
    by_name = "localhost:%d" % sim.port  # the certificate is for 127.0.0.1 only
    for address, option in [(sim.address, ["--cacert", other_ca_file()]), (sim.address, ["--verify"]),
                            (by_name, ["--cacert", sim.ca_file])]:
        sent = len(sim.requests)
        args = secret_args(sim, tmp_path) + option + ["--retry", "2", "--retry-delay", "0.05"]
        args[1] = address
        refused = run(front_end, args)
        error = refused.stderr.decode()
        assert (refused.returncode, refused.stdout) == (1, b""), option
        assert "the certificate of %s was not accepted: " % address in error and not retry_lines(refused.stderr)
        assert len(sim.requests) == sent, option  # not even the login went out
        assert SECRET not in error


@pytest.mark.parametrize("front_end", FRONT_ENDS)
@pytest.mark.parametrize("ca, status, said", [
    ("", 2, "argument --cacert: must not be empty"),  # an unset variable in "--cacert $CA"
    ("missing.pem", 1, "No such file or directory"),
    ("empty.pem", 1, "no certificate"),
    ("key.pem", 1, "no certificate"),
    (".", 1, "Is a directory"),
])
def test_an_unusable_ca_file_ends_the_run_before_any_connection(sim, tmp_path, front_end, ca, status, said):
    write_files(tmp_path, {"a.cfg": GATEWAYS, "empty.pem": "",
                           "key.pem": "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"})
    path = str(tmp_path / ca) if ca else ""
    done = run(front_end, secret_args(sim, tmp_path) + ["--cacert", path, "--retry", "2", "--retry-delay", "0.05"])
    error = done.stderr.decode()
    assert (done.returncode, done.stdout) == (status, b""), error
    assert said in error and path in error and not retry_lines(done.stderr), error
    assert sim.connections == 0


OLD_TLS = {"tls1": "TLS 1.0 only", "rsa": "RSA key exchange only (no forward secrecy)"}


@pytest.mark.parametrize("front_end", FRONT_ENDS)
@pytest.mark.parametrize("tls", ["tls1", "rsa", "modern"])
def test_controllers_offering_only_old_tls_are_refused_with_nothing_sent(tmp_path, front_end, tls):
    with ByteRecorder(tls) as controller:
        done = run(front_end, ["--controller_ip", controller.address, "--password=" + SECRET, "--config_dir",
                               str(tmp_path)])
    error = done.stderr.decode()
    if tls == "modern":  # the same listener, offering what the host's client accepts: the login goes out
        assert done.returncode == 0 and SECRET.encode() in controller.received, error
        return
    assert (done.returncode, done.stdout, controller.received) == (1, b"", b""), OLD_TLS[tls]
    assert controller.address in error and "TLS" in error and SECRET not in error, error


# What a redirect may do: (status, where, expected to be followed). The form (the
# password, a CID) goes nowhere but the controller's origin, and never in plain text.
REDIRECTS = {
    "307-to-http": (307, "plain", False),
    "308-to-http": (308, "plain", False),
    "307-to-another-https-port": (307, "modern", False),
    "308-to-another-https-port": (308, "modern", False),
    "302-to-http": (302, "plain", False),  # no form goes along, but https is never left
    "303-to-another-https-port": (303, "modern", True),  # a GET without the form, as the host's client does
    "307-same-origin": (307, "controller", True),
    "308-same-origin": (308, "controller", True),
}


@pytest.mark.parametrize("front_end", FRONT_ENDS)
@pytest.mark.parametrize("case", REDIRECTS)
@pytest.mark.parametrize("request_redirected", ["login", "list_gateways"])
def test_redirects_never_take_the_form_elsewhere(sim, tmp_path, front_end, case, request_redirected):
    status, where, followed = REDIRECTS[case]
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    calm = run(front_end, secret_args(sim, tmp_path)) if where == "controller" else None
    with ByteRecorder(None if where == "plain" else "modern") as elsewhere:
        location = {"plain": "http://%s/v1/api" % elsewhere.address, "modern": "https://%s/v1/api" % elsewhere.address,
                    "controller": "https://%s/v1/moved" % sim.address}[where]
        sim.redirect(status, location=location, action=request_redirected)
        done = run(front_end, secret_args(sim, tmp_path))
    error = done.stderr.decode()
    if followed:
        assert done.returncode == 0, error
        if where == "controller":
            assert (done.returncode, done.stdout) == (0, calm.stdout), error
        assert SECRET.encode() not in elsewhere.received and b"CID=" not in elsewhere.received
        return
    assert (elsewhere.received, elsewhere.connections) == (b"", 0)
    assert done.returncode == 1 and done.stdout == (b"" if request_redirected == "login" else b"gateways\n"), error
    assert sim.url in error and location in error and SECRET not in error, error


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_outside_text_in_errors_and_traces_is_escaped(sim, tmp_path, front_end):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    for action, location, shown in [("login", "/v1/\x1b[31mred", b"/v1/\\x1b[31mred"),
                                    ("list_gateways", "http://evil.example/\x1b]0;owned\x07", b"evil.example")]:
        sim.redirect(307, location=location, action=action)
        done = run(front_end, secret_args(sim, tmp_path) + ["-v"])
        assert done.returncode == 1
        assert b"\x1b" not in done.stderr and b"\x07" not in done.stderr, done.stderr
        assert shown in done.stderr, done.stderr


# --- what every request looks like ----------------------------------------------------------------------


@pytest.mark.parametrize("jobs", JOBS)
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_every_request_names_its_client_and_speaks_http_1_1(sim, tmp_path, front_end, jobs):
    write_files(tmp_path, {"a.cfg": GATEWAYS, "b.cfg": GATEWAYS})
    done = run(front_end, secret_args(sim, tmp_path) + jobs)
    assert done.returncode == 0, done.stderr
    version = re.search(r'^version = "([^"]+)"', (ROOT / "pyproject.toml").read_text(), re.M).group(1)
    assert len(sim.requests) == 5
    for request in sim.requests:
        assert request["version"] == "HTTP/1.1"
        assert request["headers"]["User-Agent"] == "quillon/" + version
        assert request["headers"]["Accept-Encoding"] == "gzip, deflate"  # what the host's client offers


# --- answers too large ----------------------------------------------------------------------------------


@pytest.mark.parametrize("front_end", FRONT_ENDS)
@pytest.mark.parametrize("encoding", [None, "gzip"])
def test_max_filesize_refuses_an_answer_larger_once_decompressed(sim, tmp_path, front_end, encoding):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    body = json.dumps({"return": True, "results": [{"gw_name": "x" * 1000}] * 100}).encode()
    payload = gzip.compress(body) if encoding else body
    assert len(payload) < 50000 or not encoding
    headers = {"Content-Encoding": encoding} if encoding else None
    sim.script(payload, headers=headers, action="list_gateways", count=2)
    fits = run(front_end, secret_args(sim, tmp_path) + ["--max-filesize", str(len(body))])
    assert fits.returncode == 0, fits.stderr
    done = run(front_end, secret_args(sim, tmp_path) + ["--max-filesize", "50000"])
    error = done.stderr.decode()
    assert (done.returncode, done.stdout) == (1, b"gateways\n"), error
    assert "a.cfg" in error and sim.url in error and "--max-filesize 50000" in error, error


# --- the request trace and the password --------------------------------------------------------------


def _trace_scenarios(sim):
    """name -> (extra arguments, what to queue on the controller, exit status)."""
    return {
        "whole-run": (["--config_dir", str(DEFAULT_CONFIG)], [], 0),
        "whole-run-jobs": (["--config_dir", str(DEFAULT_CONFIG), "-j", "3"], [], 0),
        "json": (["--config_dir", str(DEFAULT_CONFIG), "--json"], [], 0),
        "retried": (["--retry", "1", "--retry-delay", "0.05"],
                    [dict(body=b"busy", status=503, action="list_gateways")], 0),
        "redirected": ([], [dict(body=b"", status=307, headers={"Location": "/v1/moved"}, action="list_gateways")], 0),
        "scripted-cid": ([], [dict(body={"return": True, "CID": SCRIPTED_CID}, action="login", count=3)], 0),
        "reset": ([], [dict(body=b'{"results": "' + b"x" * 999 + b'"}', mode="reset", action="list_gateways")], 1),
        "max-time": (["--max-time", "0.5"], [dict(mode="hang", action="list_gateways")], 1),
        "refused-login": (["--password=wrong-" + SECRET], [], 1),
        "refused-in-walk": ([], [dict(body={"return": True, "CID": SCRIPTED_CID}, action="login"),
                                 dict(body={"return": False}, action="login")], 1),
    }


@pytest.mark.parametrize("scenario", list(_trace_scenarios(None)))
@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_verbose_traces_every_request_but_never_a_secret(sim, tmp_path, front_end, scenario):
    args, queued, status = _trace_scenarios(sim)[scenario]
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    for answer in queued:
        sim.script(**answer)
    done = run(front_end, secret_args(sim, tmp_path) + args + ["--verbose"])
    assert done.returncode == status, done.stderr
    output = done.stdout + done.stderr
    for secret in [SECRET, SCRIPTED_CID] + sim.cids:
        assert secret.encode() not in output, (secret, done.stderr)
    trace = [line for line in done.stderr.decode().splitlines() if line.startswith("[")]
    # One line per exchange the controller saw (or, for a limit hit, never answered).
    assert len(trace) == len(sim.requests), done.stderr
    assert "POST %s action=login&username=admin&password=*** -> HTTP 200" % sim.url in trace[0]
    if status == 0:
        assert any("CID=***&action=" in line for line in trace)


@pytest.mark.parametrize("spelling", [["--password", SECRET], ["--password=" + SECRET], ["--pass", SECRET],
                                      ["--passw=" + SECRET]])
def test_native_hides_the_password_from_the_process_list(sim, tmp_path, spelling):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    sim.users["admin"] = SECRET
    sim.script(mode="hang", action="list_gateways")  # keeps the process alive
    process = start("native", ["--controller_ip", sim.address, *spelling, "--config_dir", str(tmp_path)])
    try:
        assert sim.wait_for_request("list_gateways"), sim.actions()
        cmdline = Path("/proc/%d/cmdline" % process.pid).read_bytes()
        assert process.poll() is None
        assert SECRET.encode() not in cmdline, cmdline
        assert (b"--controller_ip\0" + sim.address.encode() + b"\0") in cmdline
        assert sim.logins == 2  # the password, read before it was overwritten, logged in
    finally:
        process.kill()
        process.communicate(timeout=10)


def _run_detached(front_end, args, env, stdin=subprocess.DEVNULL):
    """No controlling terminal, so a prompt could only read standard input."""
    environment = dict(os.environ, PYTHONPATH=str(BUILD / "python"), **env)
    return subprocess.run(command(front_end) + args, stdin=stdin, capture_output=True, timeout=60, env=environment,
                          start_new_session=True)


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_password_from_the_environment_comes_before_any_prompt(sim, tmp_path, front_end):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    expected = run(front_end, secret_args(sim, tmp_path))
    assert expected.returncode == 0
    no_password = ["--controller_ip", sim.address, "--config_dir", str(tmp_path)]
    from_environment = _run_detached(front_end, no_password + ["-v"], {"QUILLON_PASSWORD": SECRET})
    assert (from_environment.returncode, from_environment.stdout) == (0, expected.stdout), from_environment.stderr
    assert b"Password" not in from_environment.stderr and SECRET.encode() not in from_environment.stderr
    # --password wins over the variable.
    given = _run_detached(front_end, no_password + ["--password", SECRET], {"QUILLON_PASSWORD": "wrong"})
    assert (given.returncode, given.stdout) == (0, expected.stdout)
    # An empty variable counts as unset: the password is asked for.
    with tempfile.TemporaryFile() as typed:
        typed.write(SECRET.encode() + b"\n")
        typed.seek(0)
        asked = _run_detached(front_end, no_password, {"QUILLON_PASSWORD": ""}, stdin=typed)
    assert (asked.returncode, asked.stdout) == (0, expected.stdout)
    assert b"Enter Norvane Controller Password: " in asked.stderr


# --- the original four options keep their help lines and abbreviations ----------------------------------


def _original_help_lines(columns):
    """The help lines of -h and the original four options, as the host lays them out."""
    import argparse
    os.environ["COLUMNS"] = str(columns)
    try:
        parser = argparse.ArgumentParser(prog="quillon")
        parser.add_argument("--controller_ip", help="Norvane Controller IP. User will be prompted to enter the IP "
                                                    "if not specified.")
        parser.add_argument("--username", help='Norvane Controller Username. Defaults to "admin" if not specified.')
        parser.add_argument("--password", help="Norvane Controller Password. User will be prompted to enter the "
                                               "password if not specfied.")
        parser.add_argument("--config_dir", help='Configuration Directory. Defaults to "config" if not specified.')
        text = parser.format_help()
    finally:
        del os.environ["COLUMNS"]
    return text[text.index("  -h, --help"):]


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_original_options_keep_their_abbreviations_and_help_lines(sim, tmp_path, front_end):
    for columns in (80, 200):
        shown = run(front_end, ["--help"], env={"COLUMNS": str(columns)}).stdout.decode()
        assert _original_help_lines(columns) in shown, shown
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    expected = run(front_end, secret_args(sim, tmp_path))
    assert expected.returncode == 0
    for names in (["--cont", "--user", "--pass", "--conf"], ["--contr", "--usern", "--passw", "--confi"],
                  ["--controller_i", "--username", "--p", "--config_d"]):
        got = run(front_end, [names[0], sim.address, names[1], "admin", names[2] + "=" + SECRET, names[3],
                              str(tmp_path)])
        assert (got.returncode, got.stdout, got.stderr) == (0, expected.stdout, b""), names


# --- parallel runs -------------------------------------------------------------------------------------


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_jobs_reuse_a_connection_per_worker_and_log_in_per_query(sim, tmp_path, front_end):
    write_files(tmp_path, {"g%02d.cfg" % i: GATEWAYS for i in range(12)})
    expected = run(front_end, secret_args(sim, tmp_path))
    start_at = len(sim.requests)
    got = run(front_end, secret_args(sim, tmp_path) + ["-j", "3"])
    assert (got.returncode, got.stdout) == (0, expected.stdout)
    login, *rest = sim.requests[start_at:]
    assert login["action"] == "login" and len(rest) == 24
    assert len({r["connection"] for r in rest}) <= 3 and login["connection"] not in {r["connection"] for r in rest}
    queries = [r for r in rest if r["action"] == "list_gateways"]
    assert len({dict(r["fields"])["CID"] for r in queries}) == 12  # each query with a CID of its own


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_jobs_complete_against_a_server_that_closes_after_every_answer(sim, tmp_path, front_end):
    write_files(tmp_path, {"g%02d.cfg" % i: GATEWAYS for i in range(10)})
    expected = run(front_end, secret_args(sim, tmp_path))
    sim.close_after_answer = True  # and says nothing of it: no "Connection: close"
    for jobs in ("1", "3"):
        start_at = len(sim.requests)
        got = run(front_end, secret_args(sim, tmp_path) + ["-j", jobs])
        assert (got.returncode, got.stdout) == (0, expected.stdout), got.stderr
        queries = [r for r in sim.requests[start_at:] if r["action"] == "list_gateways"]
        assert len(queries) == 10  # none sent twice


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_jobs_keep_the_element_order_of_compound_queries(sim, tmp_path, front_end):
    names = [g["gw_name"] for g in ESTATE] * 10
    random.Random(7).shuffle(names)
    write_files(tmp_path, {
        "details.cfg": "[default]\ndescription = details\nfilters = results, gw_name & software_version\n"
                       "[norvane]\naction = show_gateway\ngw_name = output(names.list)\n",
        "names.list": "[default]\nfilters = results\n[norvane]\naction = names\n"})
    sim.script({"return": True, "results": names}, action="names", count=2)
    expected = run_reference(sim.address, "admin", SIM_USERS["admin"], tmp_path)
    got = run(front_end, login_args(sim, config_dir=tmp_path) + ["--jobs", "8"])
    assert (got.returncode, got.stdout) == (0, expected.stdout)


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_ctrl_c_stops_eight_workers_promptly(sim, tmp_path, front_end):
    write_files(tmp_path, {"h%02d.cfg" % i: GATEWAYS for i in range(12)})
    sim.script(mode="hang", action="list_gateways", count=100)
    process = start(front_end, secret_args(sim, tmp_path) + ["-j", "8"])
    assert sim.wait_for_request("list_gateways", count=8), sim.actions()
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=10)
    assert time.monotonic() - sent < 2
    assert_stopped_by_ctrl_c(front_end, process.returncode, stderr)
    assert stdout == b"" and SECRET.encode() not in stderr
    assert sim.actions().count("list_gateways") == 8  # no file started after the interrupt


# --- JSON lines --------------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def long_lived_sim():
    with SimController(users=SIM_USERS, lifetime=900) as controller:
        yield controller


@pytest.fixture(scope="module")
def probe_dir():
    with tempfile.TemporaryDirectory() as directory:
        yield Path(directory)


KEYS = ["results", "a", "b", "é", "x y"]
scalars = st.one_of(st.none(), st.booleans(), integers, floats, texts(6),
                    st.sampled_from(["\ud800", "a\udfffb", "\u2028\x00\"\\", "\U0001F600"]))
values = json_values(scalars, st.sampled_from(KEYS), max_leaves=16)
answers = st.one_of(values, st.fixed_dictionaries(
    {"return": st.just(True), "results": st.lists(st.dictionaries(st.sampled_from(KEYS), values, max_size=4),
                                                 max_size=3)}))
expressions = st.one_of(st.sampled_from(KEYS),
                        st.lists(st.sampled_from(KEYS), min_size=2, max_size=3, unique=True).map(" & ".join))


def _host_run(body, filters):
    try:
        return host_reference.filter_results(json.loads(body), filters), None
    except Exception as error:  # the run ends with this error
        return None, type(error).__name__


@settings(max_examples=25, deadline=None)
@given(answers, st.lists(expressions, max_size=3), st.sampled_from(FRONT_ENDS), st.sampled_from([[], ["-j", "2"]]))
def test_json_lines_hold_what_the_host_decodes_and_filters(long_lived_sim, probe_dir, answer, filters, front_end,
                                                          jobs):
    sim = long_lived_sim
    body = json.dumps(answer).encode()  # NaN and Infinity as the host writes them
    filter_line = "filters = %s\n" % ", ".join(filters) if filters else ""
    write_files(probe_dir, {"p.cfg": "[default]\ndescription = generated\n" + filter_line + "[norvane]\naction = probe\n"})
    expected, failure = _host_run(body, filters)
    sim.clear_script()
    sim.script(body, action="probe", count=2)
    args = login_args(sim, config_dir=probe_dir) + jobs
    lines = run(front_end, args + ["--json"])
    text = run(front_end, args)
    assert lines.returncode == text.returncode == (1 if failure else 0), lines.stderr
    # Lines end at "\n" only: text may hold U+2028 and other line breaks unescaped, as JSON allows.
    line, end = lines.stdout.split(b"\n")
    got = json.loads(line)
    assert end == b""
    assert (got["file"], got["description"]) == ("p.cfg", "generated")
    if failure:
        assert got["error"]["kind"] == failure and text.stdout == b"generated\n"
        return
    # Member order counts too: compare what the host writes for each.
    assert json.dumps(got["result"]) == json.dumps(expected) and list(got) == ["file", "description", "result"]
    assert text.stdout.decode() == "generated\n" + pprint.PrettyPrinter(width=200).pformat(expected) + "\n\n\n"


@pytest.mark.parametrize("front_end", FRONT_ENDS)
def test_json_keeps_prompts_and_refused_logins_off_standard_output(sim, tmp_path, front_end):
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    sim.users["admin"] = SECRET
    with tempfile.TemporaryFile() as typed:
        typed.write(("%s\n%s\n" % (sim.address, SECRET)).encode())
        typed.seek(0)
        asked = _run_detached(front_end, ["--json", "--config_dir", str(tmp_path)], {}, stdin=typed)
    assert asked.returncode == 0, asked.stderr
    assert [json.loads(line)["file"] for line in asked.stdout.split(b"\n")[:-1]] == ["a.cfg"]
    assert b"Enter Norvane Controller IP: " in asked.stderr and b"Enter Norvane Controller Password: " in asked.stderr
    refused = run(front_end, login_args(sim, password="wrong", config_dir=tmp_path) + ["--json"])
    assert (refused.returncode, refused.stderr) == (1, b"Login failed\n")
    assert json.loads(refused.stdout) == {"file": None, "description": None,
                                          "error": {"kind": "LoginFailed", "message": "Login failed"}}


# A refused login's answer: (what the controller or a proxy answered, what standard error says besides).
LOGIN_FAILURES = {
    "bad-gateway": (dict(body=b"<html>bad gateway</html>", status=502, content_type="text/html"), "answered HTTP 502"),
    "not-found": (dict(body=b'{"error": "no such page"}', status=404), "answered HTTP 404"),
    "too-large": (dict(body=b"", status=413), "answered HTTP 413"),
    "not-json": (dict(body=b"<html>welcome</html>", status=200, content_type="text/html"), "(HTTP 200) is not JSON"),
    "wrong-password": (dict(body={"return": False, "reason": "invalid username or password"}), None),
}


@pytest.mark.parametrize("front_end", FRONT_ENDS)
@pytest.mark.parametrize("case", LOGIN_FAILURES)
@pytest.mark.parametrize("where", ["first-login", "in-walk"])
def test_a_refused_login_says_why_on_standard_error(sim, tmp_path, front_end, case, where):
    answer, said = LOGIN_FAILURES[case]
    write_files(tmp_path, {"a.cfg": GATEWAYS})
    if where == "in-walk":
        sim.script(body={"return": True, "CID": SCRIPTED_CID}, action="login")
    sim.script(action="login", **answer)
    done = run(front_end, secret_args(sim, tmp_path))
    stdout = b"Login failed\n" if where == "first-login" else b"gateways\nLogin failed\n"
    assert (done.returncode, done.stdout) == (1, stdout)
    expected = [] if said is None else ["quillon: Login failed: %s %s" % (
        "the answer of " + sim.url if "JSON" in said else sim.url, said)]
    assert done.stderr.decode().splitlines() == expected
    if where == "first-login":
        sim.script(action="login", **answer)
        lines = run(front_end, secret_args(sim, tmp_path) + ["--json"])
        assert lines.returncode == 1
        message = json.loads(lines.stdout)["error"]["message"]
        assert message == "Login failed" if said is None else expected[0].endswith(message), message


@pytest.mark.skipif(shutil.which("jq") is None, reason="needs jq")
@pytest.mark.parametrize("jobs", JOBS)
def test_jq_reads_the_json_lines_of_the_demo_run(sim, jobs):
    done = run("native", login_args(sim, config_dir=DEFAULT_CONFIG) + ["--json"] + jobs)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode().split("\n")[:-1]
    assert [json.loads(line)["file"] for line in lines] == sorted(
        (name for name in os.listdir(DEFAULT_CONFIG) if name.endswith(".cfg")), key=os.listdir(DEFAULT_CONFIG).index)
    results = subprocess.run(["jq", "-c", ".result"], input=done.stdout, capture_output=True, timeout=30)
    assert results.returncode == 0, results.stderr
    assert [json.loads(r) for r in results.stdout.decode().splitlines()] == [json.loads(line)["result"] for line in lines]
