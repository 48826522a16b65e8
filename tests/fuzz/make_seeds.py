#!/usr/bin/env python3
"""Writes the hand-made seeds of corpus/<target>/seed-*, in the framing that
fuzz_input.h reads. Run it again after changing how a target reads its input;
the regression-* files next to the seeds are kept as they are."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def b(*values):
    return bytes(values)


def u16(v):
    return struct.pack('<H', v)


def u32(v):
    return struct.pack('<I', v & 0xffffffff)


def text(s):
    if isinstance(s, str):
        s = s.encode()
    if len(s) < 0xff:
        return b(len(s)) + s
    return b(0xff) + u16(len(s)) + s


def long_text(s, repeat_units=0):
    """A text, and a flag: repeated up to repeat_units * 16 bytes when set."""
    if repeat_units:
        return text(s) + b(1) + u16(repeat_units)
    return text(s) + b(0)


def quad(a, c, d, e):
    """A route-table address: first octet in the low byte."""
    return a | c << 8 | d << 16 | e << 24


def data(name):
    with open(os.path.join(HERE, 'seed-data', name), 'rb') as f:
        return f.read()


def write(target, name, content):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'seed-' + name), 'wb') as f:
        f.write(content)


# fuzz_unprotect_value: entropy, mode, payload (long text), then per mode.
def unprotect_seeds():
    t = 'fuzz_unprotect_value'
    write(t, 'plain', text('vpn.example.com') + b(0) + long_text('hunter2'))
    write(t, 'plain-nul', text('vpn.example.com') + b(0) + long_text(b'abc\0def'))
    write(t, 'tagged-garbage', text('gw') + b(0) + long_text('xxxxAAAA==!!'))
    write(t, 'tagged-empty', text('gw') + b(0) + long_text('xxxx'))
    write(t, 'blob', text('gw') + b(1) + long_text(bytes(range(40))))
    write(t, 'blob-short', text('gw') + b(1) + long_text(bytes(27)))
    write(t, 'tampered', text('vpn.example.com') + b(2) + long_text('secret') + u32(13) + b(0x80))
    write(t, 'roundtrip', text('网关.example') + b(3) + long_text('pässwörd 密码') + text('gw2'))
    write(t, 'roundtrip-long', text('gw') + b(3) + long_text('0123456789abcdef', 4096) + text(''))


# fuzz_server_profile: name, then per key (in load order) a kind and its value.
MISSING, UTF8, LATIN1, BYTES, BOOL, INT, UINT, LONG, DOUBLE, LIST, SEALED, SEALED_OTHER = range(12)


def value(kind, v=None):
    if kind in (UTF8, LATIN1):
        return b(kind) + text(v)
    if kind in (BYTES, SEALED):
        return b(kind) + long_text(v)
    if kind == SEALED_OTHER:
        return b(kind) + text(v)
    if kind == BOOL:
        return b(kind, 1 if v else 0)
    if kind in (INT, UINT):
        return b(kind) + u32(v)
    if kind in (LONG, DOUBLE):
        return b(kind) + u32(v >> 32) + u32(v)
    if kind == LIST:
        return b(kind, len(v)) + b''.join(text(x) for x in v)
    return b(MISSING)


def profile(name, values):
    keys = ['server', 'username', 'batch', 'proxy', 'disable-udp', 'minimize-on-connect', 'groupname',
            'password', 'ca-cert', 'client-cert', 'client-key', 'server-hash', 'server-hash-algo',
            'token-str', 'token-type']
    return text(name) + b''.join(value(*values.get(k, (MISSING,))) for k in keys)


def profile_seeds():
    t = 'fuzz_server_profile'
    cert = data('ca-cert.pem')
    key = data('client-key.pem').decode()
    full = {
        'server': (UTF8, 'vpn.example.com'), 'username': (UTF8, 'alice'), 'batch': (BOOL, True),
        'proxy': (BOOL, False), 'disable-udp': (BOOL, True), 'minimize-on-connect': (BOOL, False),
        'groupname': (UTF8, 'Staff'), 'password': (SEALED, 'secret'), 'ca-cert': (BYTES, cert),
        'client-cert': (BYTES, cert), 'client-key': (SEALED, key), 'server-hash': (BYTES, bytes(range(20))),
        'server-hash-algo': (UINT, 3), 'token-str': (SEALED, 'JBSWY3DPEHPK3PXP'), 'token-type': (INT, 1),
    }
    write(t, 'batch-profile', profile('Office', full))
    write(t, 'pkcs11-key', profile('Token', dict(full, **{
        'client-key': (SEALED, 'pkcs11:token=T;object=alice;type=private'), 'batch': (BOOL, False)})))
    write(t, 'plain-secrets', profile('Plain', dict(full, **{
        'password': (BYTES, b'clear'), 'client-key': (BYTES, key.encode()), 'token-str': (LATIN1, 'tok')})))
    write(t, 'other-gateway', profile('Moved', dict(full, **{
        'password': (SEALED_OTHER, 'secret'), 'token-str': (SEALED_OTHER, 'x')})))
    write(t, 'bad-cert', profile('Bad', dict(full, **{'ca-cert': (BYTES, b'-----BEGIN CERTIFICATE-----\nAAAA\n')})))
    write(t, 'missing', profile('Nothing', {}))
    write(t, 'odd-types', profile('a/b', {
        'server': (LIST, ['x', 'y']), 'username': (INT, 7), 'batch': (UTF8, 'true'), 'proxy': (DOUBLE, 0x3ff0000000000000),
        'groupname': (LONG, 1 << 40), 'password': (LIST, []), 'ca-cert': (UTF8, 'not a cert'),
        'server-hash-algo': (UTF8, '-1'), 'token-type': (DOUBLE, 0x7ff0000000000000)}))


# fuzz_auth_form: profile user, password, group; forms - 1; then each form.
NULL = b(0)


def t_(s):
    """any_text: a text."""
    return b(2) + text(s)


def long_(s, units):
    return b(1) + long_text(s, units)


def choice(name, label):
    return long_text(name) + (NULL if label is None else t_(label))


def select(choices):
    count = b(len(choices)) if len(choices) < 5 else b(5) + u16(len(choices))
    return count + b''.join(choice(n, l) for n, l in choices)


def field(type_, name, label, flags=0, choices=()):
    known = {'username': 0, 'USERNAME': 1, 'password': 2, 'Password': 3, 'group_list': 4}
    out = b(type_)
    if type_ == 3:
        out += select(list(choices))
    out += b(known[name]) if name in known else b(0xff) + t_(name)
    return out + t_(label) + b(flags)


def form(fields, banner=None, message=None, error=None, group=0, group_index=0, own_group=(), answers=b''):
    """group: 0 none, 1 the list's selection number group_index, 2 a field of its own."""
    if isinstance(banner, bytes):
        out = banner
    else:
        out = NULL if banner is None else t_(banner)
    out += NULL if message is None else t_(message)
    out += b(0) + t_(error) if error is not None else b(1)
    out += b(len(fields)) + b''.join(fields)
    out += b(group)
    if group == 1:
        out += b(group_index)
    if group == 2:
        out += select(list(own_group)) + b(4) + t_('Group:')
    return out + answers


def auth(user, password, group, forms):
    return text(user) + text(password) + text(group) + b(len(forms) - 1) + b''.join(forms)


def auth_seeds():
    t = 'fuzz_auth_form'
    groups = [('Staff', 'Staff'), ('Guests', 'Guest access')]
    login = [field(3, 'group_list', 'Group:', choices=groups), field(1, 'username', 'Username:')]
    pick_second = b(1, 1, 1)  # answer, pick an item, item 1
    write(t, 'lab-login', auth('alice', 'pw', '', [
        form(login, banner='Lab pre-login banner', message='Please enter your username.', group=1,
             answers=pick_second),
        form(login, message='Please enter your username.', group=1),
        form([field(2, 'password', 'Password:')], message='Please enter your password.')]))
    write(t, 'error', auth('', '', '', [form([field(2, 'password', 'Password:')], banner='b', message='m',
                                              error='Login failed')]))
    typed = b(1, 0) + text('bob') + b(1, 0) + text('') + b(1, 0) + text('123456')
    write(t, 'prompts', auth('', '', '', [form([field(1, 'USERNAME', 'User:'), field(2, 'password', 'Password:'),
                                                field(2, 'secondary_password', 'Token:')], answers=typed)]))
    write(t, 'odd-fields', auth('alice', 'pw', 'Guests', [form([
        field(4, 'hidden', 'Hidden:'), field(1, 'username', 'U', flags=1), field(0, 'zero', 'Z'),
        field(3, 'choice', 'Pick:', choices=[('', 'no name'), ('n', None), ('', '')]),
    ], answers=b(1, 1, 0))]))
    write(t, 'own-group', auth('', '', 'Staff', [form([field(1, 'username', 'U')], group=2, own_group=groups),
                                                form([])]))
    write(t, 'long-banner', auth('', '', '', [form([], banner=long_('Welcome! ', 4096))]))
    write(t, 'pkcs11-pin', auth('', '', '', [form([field(2, 'pkcs11_pin', 'Enter PIN:')], message='PIN',
                                                   answers=b(1, 0) + text('1234'))]))


# fuzz_gatewayprobe: record file, arguments, then the tables.
def addr(text_or_quad):
    if isinstance(text_or_quad, int):
        return b(2) + u32(text_or_quad)
    if text_or_quad == '0.0.0.0':
        return b(1)
    return b(0) + text(text_or_quad)


def args(command, *rest):
    known = {'g': 0, 's': 1, 'r': 2, 'G': 3}
    return b(1) + b(known[command]) + b(len(rest)) + b''.join(addr(a) for a in rest)


def adapter(combo, ethernet=True, static=True, addresses=(), gateways=()):
    out = u32(combo) + (b(1) if ethernet else b(0) + u32(71)) + (b(1) if static else b(0) + u32(1))
    out += b(len(addresses)) + b''.join(addr(a) + addr(m) for a, m in addresses)
    return out + b(len(gateways)) + b''.join(addr(g) for g in gateways)


def route(dest, hop, metric):
    out = b(1) if dest == 0 else b(0) + u32(dest)
    return out + u32(hop) + b(0) + u32(metric)


def tables(adapters, routes, routes_again=None, adapter_status=0, route_status=0):
    routes_again = routes if routes_again is None else routes_again
    out = b(adapter_status) + b(len(adapters)) + b''.join(adapters)
    for table in (routes, routes_again):
        out += b(route_status) + b(len(table)) + b''.join(table)
    return out


def probe_seeds():
    t = 'fuzz_gatewayprobe'
    lan = adapter(11, addresses=[('192.0.2.10', '255.255.255.0')], gateways=['192.0.2.1', '192.0.2.129'])
    wifi = adapter(14, ethernet=False, gateways=['198.51.100.1'])
    dhcp = adapter(15, static=False, addresses=[('203.0.113.5', '255.255.255.0')], gateways=['203.0.113.1'])
    routes = [route(0, quad(10, 0, 0, 1), 50), route(0, quad(192, 0, 2, 1), 10), route(quad(10, 0, 0, 0), 0, 1)]
    write(t, 'g-routes', b(0) + args('g', quad(8, 8, 8, 8), quad(10, 0, 0, 0), quad(255, 0, 0, 0))
          + tables([lan], routes))
    write(t, 'g-adapter', b(0) + args('g', quad(192, 0, 2, 200), quad(10, 0, 0, 0), quad(255, 0, 0, 0))
          + tables([wifi, lan, dhcp], [], route_status=6))
    write(t, 'g-text', b(0) + args('g', 'host', ' 1.2.3.4', '-1.-1.-1.-1') + tables([dhcp], [route(0, 0, 0)]))
    write(t, 's-two', b(0) + args('s') + tables([lan, wifi, dhcp, adapter(16, gateways=['0.0.0.0', '198.18.0.1'])], []))
    write(t, 's-none', b(1) + long_text('7,192.0.2.1') + args('s') + tables([dhcp], []))
    write(t, 'r-record', b(1) + long_text('11,192.0.2.1|14,198.51.100.1') + args('r') + tables([], []))
    write(t, 'r-long', b(1) + long_text('1234567890|', 200) + args('r') + tables([], []))
    write(t, 'r-nul', b(1) + long_text(b'\0abc') + args('r') + tables([], []))
    write(t, 'no-args', b(0, 0, 0) + tables([], []))
    write(t, 'bad-count', b(0) + args('g', '1.2.3.4') + tables([], []))


unprotect_seeds()
profile_seeds()
auth_seeds()
probe_seeds()
