/*
 * Carries out HTTP and HTTPS exchanges through libcurl, following redirections by hand so that a
 * new host passes the same checks as the first before it is connected to. One turn of the loop in
 * pedir splits the current URL, screens its host, builds a new curl handle and runs it, while the
 * callbacks write the body, the reason phrase and a refusal flag into locals of that turn. The
 * turn ends in an answer, an exception or a new URL, with method, body and headers adjusted for
 * the next hop. The JSON reader is a thin layer over that loop; the form encoder is independent of
 * it and does no networking.
 */
#include "comun/http_cliente.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>
#include <string_view>
#include <mutex>
#include <optional>

#include "comun/servicios.hpp"
#include "comun/programa.hpp"
#include "comun/red_local.hpp"
#include "comun/valores.hpp"

namespace kestrin::http_cliente {

namespace {

// curl_global_init has to finish before a handle is made. call_once makes threads that arrive
// together wait for the one running it.
void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// An origin is the three parts together, so http and https on one host differ.
struct Destino {
    std::string esquema;
    std::string host;
    long puerto = 0;
    bool mismo_origen(const Destino& o) const { return esquema == o.esquema && host == o.host && puerto == o.puerto; }
};

Destino destino_de(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) throw ErrorHttp("Dirección no válida");
    Destino d;
    char* parte = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &parte, 0) == CURLUE_OK) {
        // curl_url_get hands over an allocated string, which is copied here and then released with
        // curl_free.
        d.esquema = parte;
        curl_free(parte);
    }
    parte = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &parte, 0) == CURLUE_OK) {
        d.host = parte;
        curl_free(parte);
    }
    if (d.esquema != "http" && d.esquema != "https") throw ErrorHttp("Dirección no válida");
    if (d.host.empty()) throw ErrorHttp("Dirección no válida");
    parte = nullptr;
    if (curl_url_get(u.get(), CURLUPART_PORT, &parte, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        d.puerto = std::strtol(parte, nullptr, 10);
        curl_free(parte);
    }
    return d;
}

bool direccion_loopback(const sockaddr* a) {
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        // The whole 127.x.x.x block is loopback, not just 127.0.0.1. After ntohl the first octet
        // is the top byte: 0x7F000001 >> 24 is 127.
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Called for every connection curl opens: in a test instance, nothing but
// loopback is ever connected to, whatever a name resolved to.
curl_socket_t abrir_socket(void* refusado, curlsocktype, curl_sockaddr* direccion) {
    if (programa::es_prueba() && !direccion_loopback(&direccion->addr)) {
        *static_cast<bool*>(refusado) = true;
        // To curl this is an ordinary connection failure; the flag set above is what lets pedir
        // recognise a refusal.
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs that this process
    // executes.
    return ::socket(direccion->family, direccion->socktype | SOCK_CLOEXEC, direccion->protocol);
}

// State of one response body. cuerpo does not grow past maximo, and demasiado records that more
// was offered than fits.
struct Recibido {
    std::string cuerpo;
    std::size_t maximo = 0;
    bool cortar = false;
    bool demasiado = false;
};

// With maximo 10, 8 bytes held and 5 arriving, cortar keeps 2 of them and the transfer stops;
// without cortar none of the 5 are kept. A body of exactly maximo bytes passes.
size_t al_recibir(char* datos, size_t tam, size_t n, void* usuario) {
    auto* r = static_cast<Recibido*>(usuario);
    const size_t total = tam * n;
    if (r->cuerpo.size() + total > r->maximo) {
        // Returning less than was given ends the transfer.
        if (r->cortar) r->cuerpo.append(datos, r->maximo - r->cuerpo.size());
        r->demasiado = true;
        return 0;
    }
    r->cuerpo.append(datos, total);
    return total;
}

// Every status line seen ("HTTP/1.1 403 Forbidden"): the reason phrase of
// the last one, after any interim 1xx answer.
size_t al_recibir_cabecera(char* datos, size_t tam, size_t n, void* usuario) {
    const size_t total = tam * n;
    std::string_view linea(datos, total);
    if (linea.substr(0, 5) == "HTTP/") {
        auto* motivo = static_cast<std::string*>(usuario);
        // Cleared first, so that a status line without a phrase does not leave the phrase of an
        // earlier one.
        motivo->clear();
        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the phrase starts at 13.
        // Without a second space the phrase stays empty.
        const auto a = linea.find(' ');
        const auto b = a == std::string_view::npos ? a : linea.find(' ', a + 1);
        if (b != std::string_view::npos) {
            std::string_view m = linea.substr(b + 1);
            while (!m.empty() && (m.back() == '\r' || m.back() == '\n' || m.back() == ' ')) m.remove_suffix(1);
            motivo->assign(m);
        }
    }
    // curl takes a different count as an error and aborts, so lines of no interest are
    // acknowledged too.
    return total;
}

using Curl = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Lista = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The "host:port:address,…" entry that pins a connection to the addresses
// that passed the screening, or a refusal.
std::string fijar_direcciones(const Destino& d) {
    std::vector<std::string> ips;
    try {
        ips = red_local::resolver(d.host);
    } catch (const std::exception&) {
        throw ErrorHttp("No se puede conectar con " + d.host);
    }
    std::string lista;
    // One unacceptable address refuses the host, even when its other addresses are public;
    // otherwise curl could pick the bad one.
    for (const auto& ip : ips) {
        if (!red_local::es_publica(ip) && !red_local::permitida_en_prueba(ip, static_cast<int>(d.puerto)))
            throw ErrorRedLocal(d.host);
        if (!lista.empty()) lista += ",";
        // IPv6 addresses go in brackets because colons separate the fields of the entry.
        lista += ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
    }
    std::string host = d.host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return host + ":" + std::to_string(d.puerto) + ":" + lista;
}

}  // namespace

Respuesta pedir(const Peticion& p) {
    iniciar_curl();
    // Working copies: a redirection may change the URL, method, body and headers, while the
    // caller's request stays as it was.
    std::string url = p.url;
    std::string metodo = p.metodo;
    std::string cuerpo = p.cuerpo;
    Pares lista = p.cabeceras;
    // The first hop's origin, the one the credentials were meant for. Since lista is shared by the
    // hops, an Authorization header dropped once stays dropped, even if a later hop returns to
    // this origin.
    std::optional<Destino> primero;
    // Left by return or exception. salto counts the redirections followed, so redirecciones = 5
    // allows up to six requests.
    for (int salto = 0;; ++salto) {
        const Destino d = destino_de(url);
        // Host names do not count letter case.
        const bool mirar = p.solo_internet && valores::minusculas(d.host) != valores::minusculas(p.host_sin_mirar);
        Lista fijadas(nullptr, &curl_slist_free_all);
        // The screening first: an address of the local network is refused as
        // such in a test instance too (it resolves nothing beyond localhost).
        if (mirar) {
            fijadas.reset(curl_slist_append(nullptr, fijar_direcciones(d).c_str()));
            if (!fijadas) throw std::bad_alloc();
        }
        if (!servicios::permitido(d.host)) throw ErrorHttp("No se puede conectar con " + d.host);
        // A redirection elsewhere never takes the caller's credentials along.
        if (!primero) primero = d;
        else if (!d.mismo_origen(*primero))
            std::erase_if(lista, [](const auto& c) { return valores::minusculas(c.first) == "authorization"; });

        // A new handle per hop, so no option set for one host carries over to the next.
        Curl curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl) throw ErrorHttp("No se pudo preparar la conexión");
        CURL* c = curl.get();
        Recibido recibido;
        std::string motivo;
        recibido.maximo = p.maximo;
        recibido.cortar = p.cortar;
        bool refusado = false;
        Lista cabeceras(nullptr, &curl_slist_free_all);
        for (const auto& [k, v] : lista) {
            curl_slist* nueva = curl_slist_append(cabeceras.get(), (k + ": " + v).c_str());
            if (nueva == nullptr) throw std::bad_alloc();
            // Appending to a non-empty list returns the same head, so reset alone would free the
            // list just extended; release first gives up the old pointer. On failure the old list
            // is still owned and gets freed.
            cabeceras.release();
            cabeceras.reset(nueva);
        }
        // Rounded up to whole seconds, as curl's low-speed time takes no fractions: 1500 ms
        // becomes 2. The minimum of 1 matters because 0 would turn the check off.
        const long segundos = std::max<long>(1, static_cast<long>((p.espera.count() + 999) / 1000));
        long conectar_ms = static_cast<long>(p.espera.count());
        long total_ms = 0;  // none
        // Worked out again at each hop, so time spent on earlier redirections is deducted from
        // what is left.
        if (p.hasta) {
            const auto queda =
                std::chrono::duration_cast<std::chrono::milliseconds>(*p.hasta - std::chrono::steady_clock::now());
            // Has to stop here: curl reads a time-out of 0 as no limit. Less than one millisecond
            // left also truncates to 0.
            if (queda.count() <= 0) throw ErrorHttp("No se pudo hablar con " + d.host + ": tardó demasiado");
            total_ms = static_cast<long>(queda.count());
            conectar_ms = std::min(conectar_ms, total_ms);
        }
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its time-outs, which would be a problem in a program
        // with several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // If curl followed redirections itself, the new hosts would skip the screening and the
        // header removal above.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, conectar_ms);
        if (total_ms > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, total_ms);
        // Under 1 byte per second for `segundos` seconds counts as stalled. A slow but steady
        // transfer goes on, bounded just by hasta when it is given.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, segundos);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &abrir_socket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &refusado);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &al_recibir);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &recibido);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &al_recibir_cabecera);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &motivo);
        if (p.http11) curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        // Through a proxy the socket callback would see the proxy's address and the pinned
        // addresses would not govern the final connection, so these two modes deal with the proxy
        // setting explicitly.
        if (programa::es_prueba() || p.solo_internet) curl_easy_setopt(c, CURLOPT_PROXY, "");
        // curl takes the screened addresses from this list instead of looking the name up again,
        // when the answer could differ. The list has to outlive the transfer.
        if (fijadas) curl_easy_setopt(c, CURLOPT_RESOLVE, fijadas.get());
        if (!p.agente.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, p.agente.c_str());
        if (cabeceras) curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras.get());
        if (metodo == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            // curl keeps this pointer without copying, so cuerpo must stay unchanged until the
            // transfer ends. The explicit size lets the body contain zero bytes.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
        } else if (metodo != "GET") {
            // This replaces just the method word; a body goes along when there is one. A body
            // given with GET is not sent.
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo.c_str());
            if (!cuerpo.empty()) {
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, cuerpo.data());
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo.size()));
            }
        }

        const CURLcode r = curl_easy_perform(c);
        // Tested before the curl result, which would describe it as a plain connection error. A
        // refused address fails the request even if another address of the host answered.
        if (refusado) throw ErrorHttp("No se puede conectar con " + d.host);
        // A cut made on purpose surfaces as CURLE_WRITE_ERROR. It counts as success only together
        // with the overflow flag and cortar, so other failures still throw below.
        const bool cortada = recibido.demasiado && p.cortar && r == CURLE_WRITE_ERROR;
        if (recibido.demasiado && !cortada) throw ErrorHttp("La respuesta de " + d.host + " es demasiado grande");
        if (r != CURLE_OK && !cortada)
            throw ErrorHttp("No se pudo hablar con " + d.host + ": " + curl_easy_strerror(r));

        Respuesta resp;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.estado);
        resp.motivo = std::move(motivo);
        char* tipo = nullptr;
        // The string belongs to the handle, so it is copied before the handle goes.
        if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &tipo) == CURLE_OK && tipo != nullptr) resp.tipo = tipo;
        curl_header* ubicacion = nullptr;
        if (p.al_redirigir && resp.estado >= 300 && resp.estado < 400 && salto < p.redirecciones &&
            curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &ubicacion) == CURLHE_OK && ubicacion != nullptr)
            p.al_redirigir(ubicacion->value);
        char* siguiente = nullptr;
        // CURLINFO_REDIRECT_URL is the Location already resolved to an absolute URL. A 304, or a
        // 3xx without Location, has none and ends the loop.
        const bool salta = resp.estado >= 300 && resp.estado < 400 &&
                           curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &siguiente) == CURLE_OK && siguiente != nullptr;
        // With the redirections used up, the 3xx answer itself is returned rather than an error.
        if (!salta || salto >= p.redirecciones) {
            resp.cuerpo = std::move(recibido.cuerpo);
            return resp;
        }
        // Copied before the turn ends, because the handle that owns the string is then destroyed.
        url = siguiente;
        // 303 turns whatever method into GET, 301 and 302 do so just for POST, and 307 and 308
        // repeat method and body unchanged.
        if (resp.estado == 303 || ((resp.estado == 301 || resp.estado == 302) && metodo == "POST")) {
            metodo = "GET";
            cuerpo.clear();
        }
    }
}

Json leer_json(const std::string& url, std::chrono::milliseconds espera) {
    Peticion p;
    p.url = url;
    p.espera = espera;
    Respuesta r = pedir(p);
    // The status travels in the exception, so a caller can tell a 404 from a host that gave no
    // answer (0).
    if (r.estado >= 400) throw ErrorHttp("Error HTTP " + std::to_string(r.estado), r.estado);
    return json::leer(r.cuerpo);
}

std::string formulario(const Pares& pares) {
    static const char* HEX = "0123456789ABCDEF";
    auto codificar = [](const std::string& s) {
        std::string r;
        // Unsigned, since a byte from 128 up in a signed char would give a negative index into
        // HEX. "ñ" is C3 B1 in UTF-8 and becomes %C3%B1.
        for (unsigned char ch : s) {
            if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                ch == '.' || ch == '-' || ch == '~')
                r.push_back(static_cast<char>(ch));
            else if (ch == ' ') r.push_back('+');
            else {
                r.push_back('%');
                r.push_back(HEX[ch >> 4]);
                r.push_back(HEX[ch & 15]);
            }
        }
        return r;
    };
    std::string r;
    for (const auto& [k, v] : pares) {
        // r is empty only before the first pair, as even an empty pair adds "=". The pairs (q, "a
        // b") and (n, "1") give q=a+b&n=1.
        if (!r.empty()) r.push_back('&');
        r += codificar(k) + "=" + codificar(v);
    }
    return r;
}

}  // namespace kestrin::http_cliente
