// The driver's string table.  A result's message is string 256 + its low bits, its caption string
// 512 + its low bits; the rows below are in that order, code by code.
#include "stringtable.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace scandrv
{

namespace
{

struct Row {
    int id;
    const char* text;
};

// clang-format off
constexpr Row kStrings[] = {
    // 0x80000002 out of memory
    {258, "Memória insuficiente"},                                  {514, "Erro de memória"},
    // 0x80000003 disk full
    {259, "Espaço insuficiente no disco"},                          {515, "Erro de arquivo"},
    // 0x80000004 connection failure
    {260, "Falha de conexão"},                                      {516, "Erro de rede"},
    // 0x80000005 scanner busy
    {261, "Scanner ocupado. \nTente mais tarde novamente."},        {517, "Erro ao abrir"},
    // 0x80000006 connection failure
    {262, "Falha de conexão"},                                      {518, "Erro de conexão"},
    // 0x80000007 invalid password
    {263, "Senha inválida"},                                        {519, "Verificando senha"},
    // 0x80000009 reply could not be decoded
    {265, "Ocorreu um problema durante a restauração"},             {521, "Erro de decodificação"},
    // 0x8000000A invalid mailbox number
    {266, "N° de caixa postal inválido"},                           {522, "Verificando caixa postal"},
    // 0x8000000B document not found
    {267, "Arquivo especificado não localizado"},                   {523, "Verificando arquivo"},
    // 0x80000011 scanner not found
    {273, "Scanner especificado não localizado"},                   {529, "Verificando scanner"},
    // 0x80000013 unexpected reply data
    {275, "Erro ao decodificar os dados"},                          {531, "Erro de dados"},
    // 0x80000014 time-out
    {276, "Tempo de espera da conexão"},                            {532, "Erro de tempo de espera"},
    // 0x80000015 defective document
    {277, "Erro detectado no documento.\nTalvez o documento não seja recuperado completamente devido aos "
          "seguintes defeitos.\n- Falha na comunicação durante a transmissão de fax\n- Defeito detectado no "
          "scanner e entrega de documento suspensa\n- Trabalho em andamento cancelado no painel de controle "
          "da máquina"},                                              {533, "Confirmação"},
    // 0x80000017 importing file
    {279, "Importando arquivo"},
    // 0x80000018 invalid path
    {280, "Caminho inválido"},                                      {536, "Erro de caminho"},
    // 0x8000001A compression failure
    {282, "Ocorreu um problema durante a compactação "},            {538, "Erro de compactação"},
    // 0x80000020 local document data inconsistent
    {288, "Dados de disco incorretos "},                            {544, "Erro de dados do disco"},
    // 0x80000021 port in use
    {289, "O Paperwell não está disponível porque outros aplicativos ou serviços estão em conflito com a "
          "porta.\nFeche esses aplicativos ou serviços e execute-o novamente."},
                                                                    {545, "Confirmar porta"},
    // 0x80000022 lookup service not started
    {290, "O Serviço do Paperwell foi suspenso.\nInicialize o Serviço antes de operar o Utilitário.\nEntre em "
          "contato com o administrador do sistema se o Serviço não for inicializado."},
                                                                    {546, "Confirmar inicialização do Serviço"},
    // 0x80000023 user right missing
    {291, "O Utilitário não está disponível porque o direito de usuário \"Criar objetos globais\" não foi "
          "atribuído.\nEntre em contato com o administrador do sistema se o direito de usuário não puder ser "
          "atribuído.\nPara obter detalhes, consulte o arquivo Leiame."},
                                                                    {547, "Confirmar direito de usuário"},
    // 0x80000030 other error
    {304, "Erro"},                                                  {560, "Outros erros"},
    // 0x8000004B page format differs
    {331, "Importando páginas nas quais o formato é diferente da página anterior.\nO aplicativo em uso não "
          "oferece suporte para esta operação. A importação foi cancelada.\nReinicie o driver de digitalização "
          "para importar as páginas restantes.\nSelecione \"Por página\" se não conseguir importá-las."},
                                                                    {587, "Importação cancelada"},
    // 0x8000004C user profile path
    {332, "O caminho do perfil do usuário não pode ser recuperado do sistema.\nVerifique se você consegue "
          "obter o caminho do perfil do usuário de pastas como [Dados de aplicativos] ou [Meus documentos] no "
          "sistema.\nSe o caminho errado for recuperado no sistema ou se o caminho não puder ser recuperado, o "
          "perfil do usuário poderá ser corrompido."},
                                                                    {588, "Erro de recuperação do caminho do perfil do usuário"},
    // 0x80000054 Windows error
    {340, "Erro do Windows"},                                       {596, "Erro do sistema"},
    // 0x80000055 transmission error
    {341, "Erro de transmissão"},                                   {597, "Erro da saudação"},
    // 0x80000080 a program file is missing
    {384, "O arquivo não existe. \nInstale novamente."},            {640, "Verificando arquivo de configuração"},
    // 0x80000081 network configuration incorrect
    {385, "Configuração de rede incorreta"},                        {641, "Erro de rede"},
    // 0x80000082 component cannot be loaded
    {386, "Impossível carregar. \nInstale novamente."},             {642, "Erro ao carregar"},
    // 0x80000084 no access to the program or temporary folder
    {388, "Sem acesso à pasta de programas ou à pasta de arquivo temporário"},
                                                                    {644, "Erro de ambiente do programa"},
    // 0x80000086 driver in use elsewhere
    {390, "O driver de digitalização está sendo usado em outro local. \nTente mais tarde novamente."},
                                                                    {646, "Verificando uso simultâneo do driver"},
};
// clang-format on

// The table as the section ".pw_strings" of the library's file, where the front ends read it by the
// library's handle (pfLoadString): each string as its id and length, 32 bits each, little-endian,
// then its octets.
constexpr size_t sectionSize()
{
    size_t n = 0;
    for (const Row& r : kStrings)
        n += 8 + std::char_traits<char>::length(r.text);
    return n;
}

constexpr std::array<uint8_t, sectionSize()> sectionContents()
{
    std::array<uint8_t, sectionSize()> out{};
    size_t at = 0;
    for (const Row& r : kStrings) {
        const auto length = static_cast<uint32_t>(std::char_traits<char>::length(r.text));
        for (int i = 0; i < 4; ++i) {
            out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(r.id) >> (8 * i));
            out[at + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
        }
        at += 8;
        for (uint32_t i = 0; i < length; ++i)
            out[at++] = static_cast<uint8_t>(r.text[i]);
    }
    return out;
}

[[gnu::section(".pw_strings"), gnu::used]] const std::array<uint8_t, sectionSize()> kStringSection =
    sectionContents();

} // namespace

const char* stringText(int id)
{
    for (const Row& r : kStrings)
        if (r.id == id)
            return r.text;
    return nullptr;
}

} // namespace scandrv
