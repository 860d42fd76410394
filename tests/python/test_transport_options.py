"""The transport options in whole runs of both front ends: time limits, retries,
certificate checks, redirects, answer size limits. Without them a run is what
it always was (test_run.py)."""
import gzip
import json
import re
import time

import pytest

from conftest import ROOT
from e2e import FRONT_ENDS, GATEWAYS, JOBS, SECRET, login_args, run, secret_args, write_files
from sim_controller import ByteRecorder, other_ca_file
from test_transport import full_backlog


def timed(front_end, args, **kwargs):
    started = time.monotonic()
    done = run(front_end, args, **kwargs)
    return done, time.monotonic() - started


def retry_lines(stderr):
    return [line for line in stderr.decode().splitlines() if "retrying" in line]


# --- time limits ----------------------------------------------------------------------------------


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


# --- retries --------------------------------------------------------------------------------------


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


# --- certificates ---------------------------------------------------------------------------------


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


# --- redirects ------------------------------------------------------------------------------------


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


# --- what every request looks like ----------------------------------------------------------------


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


# --- answers too large ----------------------------------------------------------------------------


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
