! gpuhydro coupling module for Fortran host codes: the routines of
! gpuhydro_coupling_c.h as bind(C) interfaces, the grid layout of the build
! the objects were made with, and gpuhydro_error_message.
!
! Every routine is an integer(c_int) function: GPUHYDRO_SUCCESS, or the
! runtime's error code (GPUHYDRO_ERROR_INVALID_VALUE for arguments it
! cannot work with, before any memory is touched). Host arrays are passed
! as they are (assumed size, real(c_float)); device buffers are type(c_ptr)
! values from gpuhydro_malloc.
!
! Index conventions (the C layouts, first index fastest):
!   the exchanges' grid of nx, ny, nz cells, C index j + ny*(i + nx*k):
!     real(c_float) :: grid(0:ny-1, 0:nx-1, 0:nz-1), cell (i, j, k) = grid(j, i, k)
!   the substep's fields, C index x + NX*(y + NY*z):
!     real(c_float) :: lnrho(0:NX-1, 0:NY-1, 0:NZ-1), cell (x, y, z) = lnrho(x, y, z),
!     the domain lnrho(CX_BOT:CX_TOP-1, CY_BOT:CY_TOP-1, CZ_BOT:CZ_TOP-1)
!   the substep's w-arrays, the domain's points only:
!     real(c_float) :: w(0:COMP_DOMAIN_SIZE_X-1, 0:COMP_DOMAIN_SIZE_Y-1, 0:COMP_DOMAIN_SIZE_Z-1),
!     w(i, j, k) for the field's cell (CX_BOT+i, CY_BOT+j, CZ_BOT+k)
! The layout parameters are the C macros of gpuhydro/config.h, 0-based
! like them (hence the 0: lower bounds).
module gpuhydro_coupling
  use, intrinsic :: iso_c_binding, only: c_int, c_float, c_double, c_size_t, c_ptr, c_char, &
                                         c_f_pointer, c_associated
  implicit none
  private :: c_int, c_float, c_double, c_size_t, c_ptr, c_char, c_f_pointer, c_associated

  include 'gpuhydro_parameters.inc'

  interface
    function gpuhydro_error_string(code) bind(C, name='gpuhydro_error_string')
      import :: c_int, c_ptr
      integer(c_int), value :: code
      type(c_ptr) :: gpuhydro_error_string
    end function

    function gpuhydro_malloc(d_pointer, bytes) bind(C, name='gpuhydro_malloc')
      import :: c_int, c_ptr, c_size_t
      type(c_ptr), intent(out) :: d_pointer
      integer(c_size_t), value :: bytes
      integer(c_int) :: gpuhydro_malloc
    end function

    function gpuhydro_free(d_pointer) bind(C, name='gpuhydro_free')
      import :: c_int, c_ptr
      type(c_ptr), value :: d_pointer
      integer(c_int) :: gpuhydro_free
    end function

    ! destination and source: c_loc of a host array (target) or a device buffer.
    function gpuhydro_copy(destination, source, bytes, kind) bind(C, name='gpuhydro_copy')
      import :: c_int, c_ptr, c_size_t
      type(c_ptr), value :: destination, source
      integer(c_size_t), value :: bytes
      integer(c_int), value :: kind
      integer(c_int) :: gpuhydro_copy
    end function

    function gpuhydro_load_dconsts() bind(C, name='gpuhydro_load_dconsts')
      import :: c_int
      integer(c_int) :: gpuhydro_load_dconsts
    end function

    function gpuhydro_load_dt(dt) bind(C, name='gpuhydro_load_dt')
      import :: c_int, c_float
      real(c_float), value :: dt
      integer(c_int) :: gpuhydro_load_dt
    end function

    function gpuhydro_haloinject(grid, d_grid, halo, d_halo, nx, ny, nz, halo_depth) &
        bind(C, name='gpuhydro_haloinject')
      import :: c_int, c_float, c_ptr
      real(c_float), intent(inout) :: grid(*), halo(*)
      type(c_ptr), value :: d_grid, d_halo
      integer(c_int), value :: nx, ny, nz, halo_depth
      integer(c_int) :: gpuhydro_haloinject
    end function

    function gpuhydro_haloextract(grid, d_grid, halo, d_halo, nx, ny, nz, halo_depth) &
        bind(C, name='gpuhydro_haloextract')
      import :: c_int, c_float, c_ptr
      real(c_float), intent(inout) :: grid(*), halo(*)
      type(c_ptr), value :: d_grid, d_halo
      integer(c_int), value :: nx, ny, nz, halo_depth
      integer(c_int) :: gpuhydro_haloextract
    end function

    function gpuhydro_fillhalosindevice(d_halo, d_grid, nx, ny, nz, halo_depth) &
        bind(C, name='gpuhydro_fillhalosindevice')
      import :: c_int, c_ptr
      type(c_ptr), value :: d_halo, d_grid
      integer(c_int), value :: nx, ny, nz, halo_depth
      integer(c_int) :: gpuhydro_fillhalosindevice
    end function

    function gpuhydro_fillhalosinhost(d_halo, d_grid, nx, ny, nz, halo_depth) &
        bind(C, name='gpuhydro_fillhalosinhost')
      import :: c_int, c_ptr
      type(c_ptr), value :: d_halo, d_grid
      integer(c_int), value :: nx, ny, nz, halo_depth
      integer(c_int) :: gpuhydro_fillhalosinhost
    end function

    function gpuhydro_rungekutta2N(d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, &
                                   d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, isubstep) &
        bind(C, name='gpuhydro_rungekutta2N')
      import :: c_int, c_ptr
      type(c_ptr), value :: d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, &
                            d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest
      integer(c_int), value :: isubstep
      integer(c_int) :: gpuhydro_rungekutta2N
    end function

    function gpuhydro_model_max_vec(uu_x, uu_y, uu_z, result) bind(C, name='gpuhydro_model_max_vec')
      import :: c_int, c_float
      real(c_float), intent(in) :: uu_x(*), uu_y(*), uu_z(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_max_vec
    end function

    function gpuhydro_model_min_vec(uu_x, uu_y, uu_z, result) bind(C, name='gpuhydro_model_min_vec')
      import :: c_int, c_float
      real(c_float), intent(in) :: uu_x(*), uu_y(*), uu_z(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_min_vec
    end function

    function gpuhydro_model_vec_rms(uu_x, uu_y, uu_z, result) bind(C, name='gpuhydro_model_vec_rms')
      import :: c_int, c_float
      real(c_float), intent(in) :: uu_x(*), uu_y(*), uu_z(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_vec_rms
    end function

    function gpuhydro_model_max_scal(scal, result) bind(C, name='gpuhydro_model_max_scal')
      import :: c_int, c_float
      real(c_float), intent(in) :: scal(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_max_scal
    end function

    function gpuhydro_model_min_scal(scal, result) bind(C, name='gpuhydro_model_min_scal')
      import :: c_int, c_float
      real(c_float), intent(in) :: scal(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_min_scal
    end function

    function gpuhydro_model_scal_rms(scal, result) bind(C, name='gpuhydro_model_scal_rms')
      import :: c_int, c_float
      real(c_float), intent(in) :: scal(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_scal_rms
    end function

    function gpuhydro_model_scal_exp_rms(scal, result) bind(C, name='gpuhydro_model_scal_exp_rms')
      import :: c_int, c_float
      real(c_float), intent(in) :: scal(*)
      real(c_float), intent(out) :: result
      integer(c_int) :: gpuhydro_model_scal_exp_rms
    end function
  end interface

contains

  ! The message of a result code as a Fortran string.
  function gpuhydro_error_message(code) result(message)
    integer(c_int), intent(in) :: code
    character(len=:), allocatable :: message
    character(kind=c_char), pointer :: text(:)
    type(c_ptr) :: p
    integer :: n
    p = gpuhydro_error_string(code)
    if (.not. c_associated(p)) then
      message = 'unknown error'
      return
    end if
    ! The C string's length: its characters up to the terminating NUL.
    call c_f_pointer(p, text, [huge(0)])
    n = 0
    do while (text(n + 1) /= char(0))
      n = n + 1
    end do
    allocate (character(len=n) :: message)
    message = transfer(text(1:n), message)
  end function

end module gpuhydro_coupling
